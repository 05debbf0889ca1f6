#pragma once
// Snapshot building helpers live with the shared test helpers.
#include "qvtest/tree_fixture.hpp"
