#pragma once
// Syntax colours for a tab: its definition is looked up when the tab is created for a path, and a
// frame asks for the spans of the characters its rows show. Confirming checkpoints ahead of the
// view is idle work, like examining rows.

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/spans.hpp"
#include "core/wrap.hpp"
#include "tui/editor.hpp"

namespace quarn::tui {

struct Services;

// The tab's highlighter for a file at `path`, from the definitions under the configuration
// directory; nothing when no definition lists its extension.
[[nodiscard]] std::optional<core::Highlighter> syntax_for(const std::filesystem::path& path,
                                                          const Services& services);

// The spans of the visible part of each row (`left_column` and `width` as the rows are drawn), in
// order. Rows far apart in the text (long lines cut by the screen) are asked for separately, so
// that the hidden text between them is not scanned on every frame once checkpoints cover it.
[[nodiscard]] std::vector<core::SyntaxSpan> visible_spans(Editor& editor,
                                                          const std::vector<core::Row>& visible,
                                                          std::size_t width);

// Confirms the tab's checkpoints further for about `budget`, then leaves the rest to a copy on
// another thread (taken here when it is done, or by a frame that needs it). False: nothing is
// left for idle slices here, though the checkpoints may not be complete() yet.
bool examine_syntax(Editor& editor, std::chrono::microseconds budget);

}  // namespace quarn::tui
