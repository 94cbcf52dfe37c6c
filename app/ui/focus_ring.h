#pragma once

class QPainter;
class QRectF;
class QWidget;

// The keyboard's focus ring: 2 px of the theme's violet at the control's edge with a light line
// inside it, so that it shows on a dark ground and on a violet fill alike. It is drawn on the
// application's buttons (push, tool, check and radio buttons, each by its own shape), dropdowns
// and round a tab bar's chosen tab, only while the focus came by keyboard: a key press shows it in
// the window, a mouse press hides it in every window, and a window opened from the keyboard, or
// given the focus after a key (a dialog the keyboard closed hands it back), shows it at once.
// Fields mark their focus by the style sheet; controls the program draws itself call
// `drawFocusRing` (controls.h), which draws the same ring.
void installFocusRing();

// Whether the ring shows on `w` now: it has the focus and the focus came by keyboard.
bool focusRingShown(const QWidget* w);

// Draws the ring inside `r` with corners of `radius`.
void paintFocusRing(QPainter& p, const QRectF& r, double radius);
