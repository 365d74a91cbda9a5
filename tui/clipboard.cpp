#include "tui/clipboard.hpp"

namespace quarn::tui {

std::string clipboard_text(Context& context) {
    if (context.services.clipboard) {
        if (auto text = context.services.clipboard->read()) return std::move(*text);
    }
    return context.tab().fallback_clipboard;
}

}  // namespace quarn::tui
