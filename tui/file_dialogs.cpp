/*
 * Opens and saves a tab's document under a path that comes from the desktop's chooser or from the
 * tab's prompt. The commands try the chooser first and open the prompt only when that gives no
 * answer; the prompt's path is then taken up by confirm_file_prompt() on a later key. Both routes
 * end in adopt_opened() or report_save(). The prompt's label, completion and final path all start
 * from the document's dialog directory, so what the user sees is what gets resolved.
 */
#include "tui/file_dialogs.hpp"

#include <filesystem>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "linecraft/unicode.hpp"
#include "scrivlet/paths.hpp"
#include "tui/disk.hpp"
#include "tui/document_commands.hpp"
#include "tui/highlighting.hpp"
#include "tui/recovery.hpp"

namespace quarn::tui {
namespace {

// The lookup function itself may be unset, and calling an empty one would throw, so that counts as
// having no home.
[[nodiscard]] std::optional<std::string> home_of(const Editor& editor) {
    const auto& variable = editor.document.environment().variable;
    return variable ? variable("HOME") : std::nullopt;
}

// The chooser's answer (a path or nothing), or nothing at all when the prompt is to ask instead:
// no display, no chooser, or none that could be started.
[[nodiscard]] std::optional<std::optional<std::filesystem::path>> ask_chooser(Context& context,
                                                                              ChooserMode mode) {
    const scrivlet::Environment& environment = context.services.environment;
    // Tests whether the variable is set, not what it holds: DISPLAY="" is a display too.
    const bool display = environment.variable && (environment.variable("WAYLAND_DISPLAY") ||
                                                  environment.variable("DISPLAY"));
    if (!display || !context.services.chooser) return std::nullopt;
    auto chosen = context.services.chooser->choose(mode, context.tab().document.dialog_directory());
    if (!chosen) return std::nullopt;
    // The inner optional passes through as it is: empty means cancelled, and the callers then
    // return without opening the prompt.
    return std::move(*chosen);
}

void open_file_prompt(Editor& editor, PromptKind kind, std::string input) {
    InputPrompt prompt{.kind = kind, .input = std::move(input)};
    // The cursor counts characters, not bytes: "é.txt" is six bytes but puts it at 5.
    prompt.cursor = linecraft::utf8_char_count(prompt.input);
    editor.prompt = std::move(prompt);
}

}  // namespace

void adopt_opened(Editor& editor, core::files::OpenOutcome outcome, const Services& services) {
    if (auto* failed = std::get_if<core::files::Failed>(&outcome)) {
        editor.status = std::move(failed->message);
        return;
    }
    auto* opened = std::get_if<core::files::Opened>(&outcome);
    if (!opened) return;
    // The document goes in first, because the steps below read the path and environment of the new
    // one. The carets, scroll position and syntax state belong to the old text and must not
    // outlive it.
    editor.document = std::move(opened->document);
    editor.carets = {core::primary_caret_at(0)};
    editor.completion = Completion{};
    editor.last_edit = EditKind::None;
    editor.top_row = {};
    editor.left_column = 0;
    editor.rows_index.reset();
    editor.syntax_ahead = {};
    editor.syntax.reset();
    if (editor.document.path()) editor.syntax = syntax_for(*editor.document.path(), services);
    // Cleared before the new document is looked at, so that the old document's recovery file can't
    // stay with it.
    editor.recovery_file.reset();
    note_recovery_file(editor, editor.document.environment());
    watch_document(editor);
}

std::string file_prompt_label(const Editor& editor) {
    return scrivlet::shorten(editor.document.dialog_directory(), home_of(editor));
}

void confirm_file_prompt(Context& context) {
    Editor& editor = context.tab();
    if (!editor.prompt) return;
    const PromptKind kind = editor.prompt->kind;
    // Copied out before the reset, which destroys the prompt that holds it. The prompt is gone
    // even if the open or save then fails.
    const std::string entered = editor.prompt->input;
    editor.prompt.reset();
    const std::filesystem::path path =
        scrivlet::expand(editor.document.dialog_directory(), entered, home_of(editor));
    if (kind == PromptKind::SaveAs) {
        // The document has carets of its own, so the editor's are copied in before save_to() gets
        // it.
        editor.document.content().carets = editor.carets;
        report_save(editor, core::files::save_to(editor.document, path));
    } else if (kind == PromptKind::Open) {
        adopt_opened(editor, core::files::open_path(path, context.services.environment),
                     context.services);
    }
}

void complete_file_prompt(Editor& editor) {
    if (!editor.prompt) return;
    InputPrompt& prompt = *editor.prompt;
    std::optional<std::string> completed =
        scrivlet::complete(editor.document.dialog_directory(), prompt.input, home_of(editor));
    if (!completed) return;
    prompt.input = std::move(*completed);
    prompt.cursor = linecraft::utf8_char_count(prompt.input);
}

namespace commands {

void open(Context& context) {
    Editor& editor = context.tab();
    if (auto chosen = ask_chooser(context, ChooserMode::Open)) {
        if (!*chosen) return;
        adopt_opened(editor, core::files::open_path(**chosen, context.services.environment),
                     context.services);
        return;
    }
    open_file_prompt(editor, PromptKind::Open, "");
    editor.prompt->cursor = 0;
}

void save_as(Context& context) {
    Editor& editor = context.tab();
    if (auto chosen = ask_chooser(context, ChooserMode::Save)) {
        if (!*chosen) return;
        editor.document.content().carets = editor.carets;
        report_save(editor, core::files::save_to(editor.document, **chosen));
        return;
    }
    const auto& path = editor.document.path();
    // An untitled document has no name to offer and starts with an empty field.
    std::optional<std::string> name = path ? scrivlet::final_name(*path) : std::nullopt;
    open_file_prompt(editor, PromptKind::SaveAs, name.value_or(""));
}

}  // namespace commands
}  // namespace quarn::tui
