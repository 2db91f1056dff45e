#pragma once
// The program's application id, "Kanvio": Windows shows an unpackaged program's toasts only
// under an id that a Start menu shortcut carries, and groups the program's windows under it.
// Elsewhere both calls do nothing.

namespace kanvio::platform {

// Windows: the process takes the id (SetCurrentProcessExplicitAppUserModelID). Call it at
// start, before any window.
void adopt_app_id();

// Windows: makes sure a Start menu shortcut of the program carries the id
// (System.AppUserModel.ID) and the toast activator's class, whose per-user entry names the
// running program: one that lacks it gets it; when there is none at all (a copied
// program), one is made in the user's Start menu for the running program. Touches the disk:
// call it after the window shows, on the UI thread. Never throws; a failure is logged.
void ensure_start_menu_app_id();

// Windows, for the reset: an installed program keeps its Start menu entry and its toast
// activator's class (the uninstaller removes both); a copied program, which the user deletes
// next, loses the entry it made for itself and the class, so that neither names a program
// that is gone. Never throws; a failure is logged. Nothing elsewhere.
void forget_entries_of_copied_program();

} // namespace kanvio::platform
