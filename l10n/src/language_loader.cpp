/*
 * Loads the embedded catalogues and turns a message id with its arguments into text. Each language
 * is parsed once into a list that loaders share through a pointer, so selecting other languages
 * only builds a new lookup order. Formatting walks that order to the first bundle with the id and
 * writes its pattern, following references inside the same resource. Failures end up as visible
 * placeholders and error entries, which the lookup functions log, so a caller gets a text in every
 * case.
 */
#include "l10n/language_loader.hpp"

#include <algorithm>
#include <array>

#include "fsutils/log.hpp"
#include "l10n/embedded_locales.hpp"
#include "l10n/ui_language.hpp"

namespace qv::l10n {
namespace {

constexpr std::string_view kFirstStrongIsolate = "\u2068";
constexpr std::string_view kPopDirectionalIsolate = "\u2069";
// Message references nest at most this deep; the catalogue uses one level.
constexpr size_t kMaxReferenceDepth = 8;

// The first argument of a name wins over later ones; a null list counts as having no arguments.
const MessageValue* find_arg(const MessageArgs* args, std::string_view name) {
  if (!args) return nullptr;
  for (const auto& [key, value] : *args)
    if (key == name) return &value;
  return nullptr;
}

// Serves one format call: it holds references to the caller's text and error list and appends to
// both. References are resolved in this resource alone, so a translation that refers to an id it
// lacks gets an error, not the English text.
struct Formatter {
  const FluentResource& resource;
  const MessageArgs* args;
  std::string& out;
  std::vector<std::string>& errors;
  std::array<std::string_view, kMaxReferenceDepth> travelled{};  // the ids being written, outermost first
  size_t depth = 0;

  void write(const FluentMessage& message) {
    // There is room here because write_reference refuses to go on at full depth, and the outermost
    // call starts at 0.
    travelled[depth++] = message.id;
    // The marks keep the writing direction of an argument from disturbing the text around it. A
    // pattern that is just one argument has nothing around it: "{ $size }" gives the bare value,
    // "{ $a } and { $b }" wraps both.
    bool isolate = message.pattern.size() > 1;
    for (const PatternElement& e : message.pattern) {
      switch (e.kind) {
        case PatternElement::Kind::text: out += e.value; break;
        case PatternElement::Kind::variable: {
          if (isolate) out += kFirstStrongIsolate;
          if (const MessageValue* v = find_arg(args, e.value)) {
            v->append_to(out);
          } else {
            errors.push_back("Unknown variable: $" + e.value);
            out += "{$" + e.value + "}";
          }
          if (isolate) out += kPopDirectionalIsolate;
          break;
        }
        case PatternElement::Kind::message_ref: write_reference(e.value); break;
      }
    }
    --depth;
  }

  void write_reference(const std::string& id) {
    const FluentMessage* target = resource.find(id);
    if (!target) {
      errors.push_back("Unknown message: " + id);
      out += "{" + id + "}";
    } else if (depth >= kMaxReferenceDepth ||
               std::find(travelled.begin(), travelled.begin() + depth, id) != travelled.begin() + depth) {
      errors.push_back("Cyclic reference");
      out += "{???}";
    } else {
      write(*target);
    }
  }
};

}  // namespace

const LanguageId& fallback_language() {
  static const LanguageId en_us = *LanguageId::parse("en-US");
  return en_us;
}

// Until select_languages is called, the lookup order is the order of the list.
LanguageLoader::LanguageLoader(std::vector<Language> languages)
    : languages_(std::make_shared<const std::vector<Language>>(std::move(languages))) {
  for (size_t i = 0; i < languages_->size(); ++i) {
    current_.push_back((*languages_)[i].id);
    order_.push_back(i);
  }
}

FormattedMessage LanguageLoader::format(std::string_view id, const MessageArgs* args) const {
  FormattedMessage result;
  for (size_t position : order_) {
    for (const Bundle& bundle : (*languages_)[position].bundles) {
      if (const FluentMessage* message = bundle.resource.find(id)) {
        // The first bundle with the id decides, even if formatting it reports errors; later
        // languages are not tried then.
        Formatter{bundle.resource, args, result.text, result.errors}.write(*message);
        result.found = true;
        return result;
      }
    }
  }
  result.text = "No localization for id: \"" + std::string(id) + "\"";
  return result;
}

std::string LanguageLoader::lookup(std::string_view id) const { return lookup_with_args(id, {}); }

std::string LanguageLoader::lookup_with_args(std::string_view id, const MessageArgs& args) const {
  FormattedMessage m = format(id, &args);
  if (!m.found) {
    log::error("l10n", "Unable to find localization for language {} and id {}", current_language().to_string(), id);
  } else if (!m.errors.empty()) {
    std::string joined;
    for (const std::string& e : m.errors) joined += (joined.empty() ? "" : "; ") + e;
    log::error("l10n", "Failed to format a message for language {} and id {}: {}", current_language().to_string(), id,
               joined);
  }
  // A member of a local is not moved by a plain return, hence the explicit move.
  return std::move(m.text);
}

LanguageId LanguageLoader::current_language() const {
  return current_.empty() ? fallback_language() : current_.front();
}

// The requested ids are kept as current even when they are not loaded, while order_ takes only
// loaded ones, without duplicates and with the fallback last. With en-US at 0 and de-DE at 1,
// asking for de-DE gives the order 1, 0; asking for en-US gives just 0.
LanguageLoader LanguageLoader::select_languages(std::span<const LanguageId> languages) const {
  LanguageLoader copy;
  copy.languages_ = languages_;
  copy.current_.assign(languages.begin(), languages.end());
  auto add = [&](const LanguageId& id) {
    for (size_t i = 0; i < languages_->size(); ++i) {
      if ((*languages_)[i].id == id && std::find(copy.order_.begin(), copy.order_.end(), i) == copy.order_.end())
        copy.order_.push_back(i);
    }
  };
  for (const LanguageId& id : languages) add(id);
  add(fallback_language());
  return copy;
}

LanguageLoader build_language_loader() {
  std::vector<LanguageLoader::Language> languages;
  std::vector<LanguageId> wanted(available_languages().begin(), available_languages().end());
  if (std::find(wanted.begin(), wanted.end(), fallback_language()) == wanted.end())
    wanted.push_back(fallback_language());
  for (const LanguageId& id : wanted) {
    std::string name = id.to_string() + "/" + std::string(LanguageLoader::kDomain) + ".ftl";
    auto contents = EmbeddedLocales::get(name);
    if (!contents) continue;
    LanguageLoader::Bundle bundle{name, FluentResource::parse(*contents)};
    // Parse errors are only logged; the bundle is still added with the messages that could be
    // read.
    for (const FluentParseError& e : bundle.resource.errors())
      log::error("l10n", "Failed to parse the message resource {}: line {}: {}", name, e.line, e.text);
    languages.push_back({id, {}});
    languages.back().bundles.push_back(std::move(bundle));
  }
  if (languages.empty()) fatal("embedded Fluent locales should load");
  return LanguageLoader(std::move(languages));
}

}  // namespace qv::l10n
