#include "fsutils/task_text.hpp"

namespace qv {

std::string truncate_task_text(std::string text) {
  if (text.size() <= kTaskTextLimit) return text;
  // Room for the three bytes of "…"; back up to the start of a UTF-8 character.
  size_t cut = kTaskTextLimit - 3;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "\xE2\x80\xA6";
  text.shrink_to_fit();
  return text;
}

}  // namespace qv
