#pragma once
// What assistive technology sees of the hand-drawn checkable buttons (toggle switch, tab
// segment): their label, their checked state, and "press" and "toggle" actions that both
// work as a click, so the program reacts exactly as it does to the mouse.
namespace kanvio::ui::widgets {

// Installs the accessibility factory for ToggleSwitch and Segment; installing it again does
// nothing. Their constructors call it.
void install_button_accessibility();

} // namespace kanvio::ui::widgets
