#pragma once
// The screen as one stack of layers, topmost first:
//
//   menu        the drop-down (and the menu bar's titles)          menu.cpp
//   app         application shortcuts, tab bar and hint row        app_layer.cpp
//   releases    key releases stop here: no tab key acts on them    layers.cpp
//   help        the help screen                                    help.cpp
//   dismissal   any key but Esc lets the completion popup return   layers.cpp
//   overlay     the close-unsaved and changed-on-disk questions    overlay.cpp
//   prompt      go to line, find, replace, open, save as           prompt.cpp
//   completion  the word-completion popup                          completion.cpp
//   text        the text, its keys (the table of bindings), the status row   text_view.cpp
//
// Keys and mouse events are offered from the top down; the first layer that takes one ends the
// routing (a modal layer takes everything while it shows). A frame draws from the bottom up, so a
// layer's box lies over everything below it. The stack in layers.cpp is the only place this
// order is written.
//
// To add a modal box: give it a module with its key, mouse and draw functions (any of them may
// be left out), keep its state in the tab (editor.hpp) or the application, and add its row to the
// stack at its place.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "term/event.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

struct Layer {
    std::string_view name;
    // True when the layer took the key (or the mouse event); nothing is offered further down.
    bool (*key)(Context&, const term::KeyEvent&) = nullptr;
    bool (*mouse)(Context&, const term::MouseEvent&, const Hits&) = nullptr;
    void (*draw)(Canvas&) = nullptr;
    // Layers of the current tab: what they do to it is checked after the key (carets stay
    // normal), and answering a question there can stop quitting.
    bool tab = false;
};

// Topmost first.
[[nodiscard]] std::span<const Layer> layer_stack();

// The layer that took the key, by its place in the stack; nothing when none did.
[[nodiscard]] std::optional<std::size_t> route_key(Context& context, const term::KeyEvent& key);
void route_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits);
// Every layer's drawing, bottom first.
void draw_layers(Canvas& canvas);

}  // namespace quarn::tui
