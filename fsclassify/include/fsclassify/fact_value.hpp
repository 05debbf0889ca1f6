#pragma once
// FactValue lives with the snapshot's stored observations; its YAML reading
// is defined here, with the reader it needs.
#include "fsclassify/yaml_reader.hpp"
#include "fstree/fact_value.hpp"
