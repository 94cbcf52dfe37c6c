#pragma once

// What a screen reader (and anything else reading the accessibility tree) is told about the
// application's own controls: a tappable card is a button named by its texts; an icon-only
// button is named by its tooltip; a checkable button is a page tab (with the "navTab" property),
// a radio button (in an exclusive group) or a check box, and pressing it clicks it as a tap does;
// a button's menu is its child, so the menu's entries are in the tree; a dropdown is named by
// what it asks for and holds the item it shows as its value; and an icon glyph is a nameless
// graphic rather than a private-use character read out as text.
void installAccessibility();
