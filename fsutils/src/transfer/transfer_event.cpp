/*
 * Builds the errors of a transfer and passes its events on: report_transfer_event updates the
 * context's counts, calls the receiver and then looks at the stop flag.
 */
#include "fsutils/transfer_event.hpp"

#include <fmt/format.h>

namespace qv {

Error transfer_interrupted() { return Error("operation interrupted", ErrorKind::cancelled); }

bool is_transfer_interrupted(const Error& error) { return error.kind() == ErrorKind::cancelled; }

Error transfer_os_error(int errnum) { return Error::os(errnum, fmt::format(" (os error {})", errnum)); }

Status report_transfer_event(CopyContext& context, const TransferEvent& event) {
  switch (event.kind) {
    case TransferEventKind::BytesCopied:
      context.bytes += event.bytes;
      break;
    case TransferEventKind::Copied:
      context.items += 1;
      break;
    case TransferEventKind::RolledBack:
      // Takes off no more than was counted: 5 bytes less 8 gives 0.
      context.bytes -= std::min(context.bytes, event.bytes);
      context.items -= std::min(context.items, event.items);
      break;
    default:
      break;
  }
  if (context.receiver) context.receiver(event);
  // Only these two kinds can interrupt. The check follows the receiver, so bytes already written
  // are still counted and reported.
  const bool checks = event.kind == TransferEventKind::Tick || event.kind == TransferEventKind::BytesCopied;
  if (checks && context.stopped()) return fail(transfer_interrupted());
  return {};
}

}  // namespace qv
