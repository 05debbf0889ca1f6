#include "fsutils/task_text.hpp"

namespace qv {

std::string truncate_task_text(std::string text) {
  if (text.size() <= kTaskTextLimit) return text;
  size_t cut = kTaskTextLimit;
  // Back up to the start of a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "\xE2\x80\xA6";
  return text;
}

}  // namespace qv
