// The translation table comes in parts, one file per area of the program, so that the areas
// grow their rows apart. A new part: a file with its rows and a function below, and one line
// in the list of parts in i18n.cpp.
#pragma once

#include <span>

#include "i18n/i18n.hpp"

namespace sorvik::i18n::detail {

std::span<const TranslationRow> general_rows();       // translations.cpp
std::span<const TranslationRow> window_shell_rows();  // translations_window.cpp: the window's shell
std::span<const TranslationRow> look_rows();          // translations_look.cpp: the look and shared widgets
std::span<const TranslationRow> sidebar_rows();       // translations_sidebar.cpp: the left panel and jobs
// translations_meetings.cpp: the meeting list, confirmations, shortcuts, updates and feedback
std::span<const TranslationRow> meeting_list_rows();
std::span<const TranslationRow> settings_rows();      // translations_settings.cpp: the Settings page
std::span<const TranslationRow> meeting_page_rows();  // translations_meeting_page.cpp: the central area and meeting page
std::span<const TranslationRow> ai_settings_rows();   // translations_ai.cpp: the AI & notes and Documents tabs
std::span<const TranslationRow> notes_rows();         // translations_notes.cpp: the notes view
std::span<const TranslationRow> meeting_tabs_rows();  // translations_meeting_tabs.cpp: the meeting tabs and menus
std::span<const TranslationRow> progress_rows();      // translations_progress.cpp: the progress panel's request rows
std::span<const TranslationRow> storage_rows();       // translations_storage.cpp: Storage, Permissions, About, onboarding
std::span<const TranslationRow> edits_rows();         // translations_edits.cpp: transcript edits, undo, find and replace
std::span<const TranslationRow> notes_toolbar_rows();  // translations_notes_toolbar.cpp: notes toolbar, translation, export menus
std::span<const TranslationRow> projects_rows();      // translations_projects.cpp: the Projects page, open promises
std::span<const TranslationRow> header_actions_rows();  // translations_header_actions.cpp: the header's action row, chapters panel
std::span<const TranslationRow> checks_rows();  // translations_checks.cpp: system checks, desktop texts, write outcomes
std::span<const TranslationRow> damage_rows();        // translations_damage.cpp: damaged notes, unreadable meetings

}  // namespace sorvik::i18n::detail
