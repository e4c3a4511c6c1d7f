#pragma once

// What assistive technology and UI automation see of the wrapping tab bar: one page tab per tab, at the
// place it is painted (Qt's own tab-bar interface reads QTabBar::tabRect, the single-row layout, which
// is not where these tabs are), with its name and a press action that selects it.

namespace tarvik {

// Installs the accessibility factory for WrappingTabBar once; the bar's constructor calls it.
void installWrappingTabBarAccessibility();

} // namespace tarvik
