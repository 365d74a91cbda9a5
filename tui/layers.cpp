#include "tui/layers.hpp"

#include "tui/app_layer.hpp"
#include "tui/completion.hpp"
#include "tui/help.hpp"
#include "tui/menu_layer.hpp"
#include "tui/overlay.hpp"
#include "tui/prompt.hpp"
#include "tui/text_view.hpp"

namespace quarn::tui {
namespace {

// A release never reaches the tab: the keys act on press and repeat.
bool drop_release(Context&, const term::KeyEvent& key) {
    return key.kind == term::KeyKind::Release;
}

// Esc is the one key that keeps a dismissed popup away; it must count even when a question or
// the prompt takes the key below.
bool allow_completion(Context& context, const term::KeyEvent& key) {
    if (key.code != term::KeyCode::Esc) context.tab().completion.dismissed = false;
    return false;
}

constexpr Layer stack[] = {
    {"menu", menu_key, menu_mouse, draw_menu},
    {"app", app_key, app_mouse, draw_app},
    {"releases", drop_release, nullptr, nullptr, true},
    {"help", help_key, help_mouse, draw_help, true},
    {"dismissal", allow_completion, nullptr, nullptr, true},
    {"overlay", overlay_key, overlay_mouse, draw_overlay, true},
    {"prompt", prompt_key, prompt_mouse, draw_prompt, true},
    {"completion", completion_key, completion_mouse, draw_completion, true},
    {"text", text_key, text_mouse, draw_text, true},
};

}  // namespace

std::span<const Layer> layer_stack() { return stack; }

std::optional<std::size_t> route_key(Context& context, const term::KeyEvent& key) {
    for (std::size_t i = 0; i < std::size(stack); ++i) {
        if (stack[i].key && stack[i].key(context, key)) return i;
    }
    return std::nullopt;
}

void route_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits) {
    for (const Layer& layer : stack) {
        if (layer.mouse && layer.mouse(context, mouse, hits)) return;
    }
}

void draw_layers(Canvas& canvas) {
    for (std::size_t i = std::size(stack); i-- > 0;) {
        if (stack[i].draw) stack[i].draw(canvas);
    }
}

}  // namespace quarn::tui
