/*
 * Checks what the meeting page's menus offer for a given state of a meeting: which entries appear
 * and in what order, which are enabled, and what request or run options they lead to. Nearly
 * everything here is a plain function from a small struct of facts to a list of entries, so the
 * tests fill in the facts and compare the lists, with no meeting folder involved. The last test is
 * different: it draws the notes writer menu in a headless runner and clicks through it, since
 * opening, choosing and closing take several frames.
 */
#include "ui/meetings/menus.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/headless/frame_runner.hpp"

namespace sorvik::ui::meetings {
namespace {

using export_::ExportFormat;
using export_::ExportTarget;

// The pointer leads into `entries`, so the vector has to outlive it and a temporary must not be
// passed. It is null when the id is not listed; tests that dereference it directly rely on entries
// that all their cases show.
const MenuEntry* find(const std::vector<MenuEntry>& entries, std::string_view id) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const MenuEntry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

// Puts order, presence and grouping into one string that a case can state in full. "| " stands
// before an entry that starts a new group, and each id is followed by a blank, so the expected
// texts end in one.
std::string ids(const std::vector<MenuEntry>& entries) {
    std::string out;
    for (const MenuEntry& e : entries) out += (e.separator_before ? "| " : "") + e.id + " ";
    return out;
}

TEST(ContextMenu, EntriesFollowTheMeetingsFiles) {
    struct Case {
        std::string name;
        ContextFacts facts;
        std::string shown;
        // Holds for "new-document" too: both need something to write from, a track or a raw
        // transcript, and a meeting that is neither recording nor busy.
        bool notes_enabled;
        std::string notes_label;
        std::optional<bool> transcribe_enabled;  // none: not shown
    };
    // "transcribe" is listed when there are tracks. "remove-audio" needs a raw transcript besides,
    // so that audio not yet transcribed can't be dropped from here; the "busy" case lists it even
    // with no size given.
    const Case cases[] = {
        {"audio, no transcript", {.tracks = 2}, "open rename | notes new-document transcribe | move export show-folder | delete ",
         true, "\uE6A2  Write notes", true},
        {"audio removed, transcript and notes", {.has_raw_transcript = true, .has_notes = true},
         "open rename | notes new-document | move export show-folder | delete ", true, "\uE6A2  Rewrite notes",
         std::nullopt},
        {"nothing (a failed import)", {}, "open rename | notes new-document | move export show-folder | delete ", false,
         "\uE6A2  Write notes", std::nullopt},
        {"audio and transcript", {.tracks = 1, .audio_bytes = 1000, .has_raw_transcript = true},
         "open rename | notes new-document transcribe | move export show-folder | remove-audio delete ", true,
         "\uE6A2  Write notes", true},
        // Processing stays off while the meeting records or a job runs on it.
        {"recording", {.tracks = 2, .recording = true},
         "open rename | notes new-document transcribe | move export show-folder | delete ", false, "\uE6A2  Write notes",
         false},
        {"busy", {.tracks = 2, .has_raw_transcript = true, .busy = true},
         "open rename | notes new-document transcribe | move export show-folder | remove-audio delete ", false,
         "\uE6A2  Write notes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MenuEntry> entries = context_menu_entries(c.facts);
        EXPECT_EQ(ids(entries), c.shown);
        EXPECT_EQ(find(entries, "notes")->enabled, c.notes_enabled);
        EXPECT_EQ(find(entries, "new-document")->enabled, c.notes_enabled);
        EXPECT_EQ(find(entries, "notes")->label, c.notes_label);
        const MenuEntry* transcribe = find(entries, "transcribe");
        // Keeps "not shown" apart from "shown but disabled": a missing entry becomes an empty
        // optional, a disabled one holds false.
        EXPECT_EQ(transcribe ? std::optional<bool>(transcribe->enabled) : std::nullopt, c.transcribe_enabled);
        for (const char* always : {"open", "rename", "move", "export", "show-folder", "delete"})
            EXPECT_TRUE(find(entries, always)->enabled) << always;
    }
}

TEST(ContextMenu, LabelsShortcutsAndTheAudiosSize) {
    const std::vector<MenuEntry> entries =
        context_menu_entries({.tracks = 2, .audio_bytes = 30'000'000 + 12'000'000, .has_raw_transcript = true});
    EXPECT_EQ(find(entries, "remove-audio")->label, "\uE45A  Remove the audio (42 MB)");
    EXPECT_EQ(find(entries, "remove-audio")->hover, "The transcript, notes and documents are kept.");
    EXPECT_EQ(find(entries, "transcribe")->label, "\uE036  Transcribe again");
    EXPECT_EQ(find(entries, "rename")->shortcut, "F2");
    EXPECT_EQ(find(entries, "notes")->shortcut, "Ctrl+Enter");
    EXPECT_EQ(find(entries, "delete")->shortcut, "Ctrl+Backspace");
    EXPECT_TRUE(find(entries, "delete")->danger);
    // Together with the line above this says that "delete" is the one entry marked as dangerous;
    // "remove-audio" is not.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const MenuEntry& e) { return e.danger; }), 1);
}

TEST(ContextMenu, QuickExportsAndTheirRequests) {
    const auto labels = [](const std::vector<QuickExport>& entries) {
        std::vector<std::string> out;
        for (const QuickExport& e : entries) out.push_back(e.label);
        return out;
    };
    // The flags stand for notes, transcript and an installed browser, in this order, as the calls
    // below show by switching them off.
    const std::vector<QuickExport> all = quick_export_entries(true, true, true);
    EXPECT_EQ(labels(all), (std::vector<std::string>{"Notes — Word", "Notes — PDF", "Notes — Markdown", "Transcript — Word",
                                                     "Transcript — Text", "Transcript — SRT"}));
    // Positions 1 and 5 are "Notes — PDF" and "Transcript — SRT" in the list just checked, so each
    // label is tied to the request it sends.
    EXPECT_EQ(all[1].request, (ExportRequest{ExportTarget::notes(), ExportFormat::Pdf}));
    EXPECT_EQ(all[5].request, (ExportRequest{ExportTarget::transcript(), ExportFormat::Srt}));
    // Without a browser there is no PDF entry; with neither record the submenu is empty.
    EXPECT_EQ(labels(quick_export_entries(true, false, false)),
              (std::vector<std::string>{"Notes — Word", "Notes — Markdown"}));
    EXPECT_TRUE(quick_export_entries(false, false, true).empty());
}

TEST(ContextMenu, RunOptions) {
    const pipeline::ProcessOptions notes = notes_run_options();
    // A notes run includes transcribing, so it can start from a meeting that has only audio, but
    // it does not force anything.
    EXPECT_TRUE(notes.transcribe && notes.analyze && !notes.force && !notes.documents_only && !notes.documents);
    const pipeline::ProcessOptions document = document_run_options("minutes");
    EXPECT_EQ(document.documents, std::vector<std::string>{"minutes"});
    // Both flags are needed: `analyze` stays on for a single document, and `documents_only` sets
    // the run apart from one for the notes.
    EXPECT_TRUE(document.documents_only && document.analyze);
    const pipeline::ProcessOptions again = transcribe_run_options();
    EXPECT_TRUE(again.transcribe && again.force && !again.analyze);
}

TEST(MoreMenu, TranscribeNeedsAudioAndAnIdleMeeting) {
    struct Case {
        MoreFacts facts;
        bool transcribe_enabled;
        std::string transcribe_label;
    };
    // The label follows the raw transcript alone, while the entry is enabled only with audio and
    // an idle meeting. The last case has a transcript but no audio, so it reads "Transcribe again"
    // and is disabled. Unlike the context menu, this one keeps the entry listed.
    const Case cases[] = {
        {{.actions_enabled = true, .has_audio = true}, true, "\uE036  Transcribe"},
        {{.actions_enabled = true, .has_audio = true, .has_raw_transcript = true}, true, "\uE036  Transcribe again"},
        {{.actions_enabled = false, .has_audio = true}, false, "\uE036  Transcribe"},
        {{.actions_enabled = true, .has_audio = false, .has_raw_transcript = true}, false, "\uE036  Transcribe again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcribe_label);
        const std::vector<MenuEntry> entries = more_menu_entries(c.facts);
        // The order checked here is what the indexes below stand on: 0 transcribe, 1 rename, 2
        // show-folder, 3 delete.
        EXPECT_EQ(ids(entries), "transcribe rename show-folder | delete ");
        EXPECT_EQ(entries[0].enabled, c.transcribe_enabled);
        EXPECT_EQ(entries[0].label, c.transcribe_label);
        EXPECT_TRUE(entries[1].enabled && entries[2].enabled);
        EXPECT_EQ(entries[3].enabled, c.facts.actions_enabled);  // no delete while recorded or processed
        EXPECT_TRUE(entries[3].danger);
    }
}

TEST(ExportMenu, WhatCanBeExported) {
    // The one format that still exists; "gone-format" below has no match here, so its id has to
    // serve as the label.
    const std::vector<config::NoteTemplate> formats = {{.id = "minutes", .name = "Minutes"}};
    const auto labels = [&](const ExportFacts& facts) {
        std::vector<std::string> out;
        for (const ExportWhat& e : export_what_entries(facts, formats)) out.push_back(e.label);
        return out;
    };
    EXPECT_EQ(labels({.audio_tracks = 2}), std::vector<std::string>{"\uE802  Audio"});
    EXPECT_TRUE(labels({}).empty());
    // A document whose format was deleted is listed under its id.
    EXPECT_EQ(labels({.has_analysis = true, .documents = {"minutes", "gone-format"}, .has_transcript = true}),
              (std::vector<std::string>{"\uE63E  Notes", "\uE23A  Minutes", "\uE23A  gone-format", "\uE16E  Transcript"}));
    // The target carries the document's id, "minutes", and not the name "Minutes" that the label
    // shows.
    EXPECT_EQ(export_what_entries({.documents = {"minutes"}}, formats)[0].target,
              ExportTarget::document_with_id("minutes"));
}

TEST(ExportMenu, FormatsPerTargetAndPdfWithoutABrowser) {
    // Turns the formats into their enum numbers so that the order of the menu can be compared.
    // Renumbering `ExportFormat` would therefore break the lists below even if the menu stayed the
    // same.
    const auto codes = [](const std::vector<ExportFormatEntry>& entries) {
        std::vector<int> out;
        for (const ExportFormatEntry& e : entries) out.push_back(static_cast<int>(e.format));
        return out;
    };
    EXPECT_EQ(codes(export_formats(ExportTarget::Kind::Notes, true)), (std::vector<int>{2, 3, 0, 1, 4}));
    EXPECT_EQ(codes(export_formats(ExportTarget::Kind::Document, true)), (std::vector<int>{2, 3, 0, 1, 4}));
    EXPECT_EQ(codes(export_formats(ExportTarget::Kind::Transcript, true)), (std::vector<int>{2, 3, 1, 0, 5, 6, 4, 7}));
    for (const auto kind : {ExportTarget::Kind::Notes, ExportTarget::Kind::Transcript}) {
        // Where the quick exports drop PDF without a browser, this menu keeps it, disabled, with
        // the reason as its hover text. The count of one makes sure that no other format is
        // switched off with it.
        const std::vector<ExportFormatEntry> entries = export_formats(kind, false);
        const auto pdf = std::find_if(entries.begin(), entries.end(),
                                      [](const ExportFormatEntry& e) { return e.format == ExportFormat::Pdf; });
        ASSERT_NE(pdf, entries.end());
        EXPECT_FALSE(pdf->enabled);
        EXPECT_EQ(pdf->hover, "PDF export needs Chrome, Edge, Brave or Chromium installed");
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const ExportFormatEntry& e) { return !e.enabled; }), 1);
    }
    // Position 4 of the transcript's list, the entry with number 5 above.
    EXPECT_EQ(export_formats(ExportTarget::Kind::Transcript, true)[4].label, "Subtitles (.srt)");
}

TEST(NotesWriterChooser, DefaultNamesTheConfiguredProvider) {
    struct Case {
        std::string configured, choice, first;
        std::string selected;  // the id of the selected entry ("" the default)
    };
    // The first entry names the provider from the settings, and an unknown one reads as
    // "Automatic". The third case also shows that a choice made in the menu moves the selection
    // but leaves the default's label alone.
    const Case cases[] = {
        {"auto", "", "Default — Automatic", ""},
        {"codex-cli", "", "Default — Codex CLI (ChatGPT subscription)", ""},
        {"something-else", "gemini", "Default — Automatic", "gemini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        const std::vector<BackendEntry> entries = backend_entries(c.configured, c.choice);
        // The default and eight backends.
        ASSERT_EQ(entries.size(), 9u);
        EXPECT_EQ(entries[0].label, c.first);
        // Works with the loop below: exactly one entry is selected, and the loop checks that it is
        // the expected one. Without the count, a list with no selection would pass.
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const BackendEntry& e) { return e.selected; }), 1);
        for (const BackendEntry& e : entries) {
            if (e.selected) EXPECT_EQ(e.id, c.selected);
        }
    }
    const std::vector<BackendEntry> entries = backend_entries("auto", "");
    EXPECT_EQ(entries[1].id, "claude-cli");
    EXPECT_EQ(entries[7].label, "Gemini API key");
    EXPECT_EQ(entries[8].id, "openai-compatible");
}

TEST(NotesWriterChooser, AClickSetsTheChoiceForTheNextRun) {
    headless::FrameRunner runner;
    // The menu writes the choice straight into this string, and each frame reads it again, so it
    // must outlive the runner's frames.
    std::string choice;
    bool open_now = false;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            // True only in the frame that sees the click. The menu has to stay open by itself
            // after that, as it is drawn in later frames with `open_now` false.
            open_now = widgets::button(g, "Choose", {.id = "choose"}).clicked;
            widgets::button_menu(g, "backend-menu", open_now,
                                 [&] { choose_backend_menu(g, {0, 0, 0, 255}, "auto", choice); });
        });
    });
    runner.run(2);
    runner.click_id("choose");
    runner.run(2);
    runner.click_id("backend-gemini");
    EXPECT_EQ(choice, "gemini");
    // Lets the menu close before the log is checked for its entries.
    runner.run(2);
    EXPECT_FALSE(runner.log().find_id("backend-gemini")) << "the menu closes";
    // Opened a second time to show that the default can be picked again after another backend and
    // clears the earlier choice.
    runner.click_id("choose");
    runner.run(2);
    runner.click_id("backend-default");
    EXPECT_EQ(choice, "");
}

}  // namespace
}  // namespace sorvik::ui::meetings
