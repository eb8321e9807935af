#pragma once

#include <QObject>

class QAction;
class QWidget;

namespace cu {

// Makes `action` (bound to Ctrl+C) win over the copy of the given text
// fields, the way a form that previews keys sees them before its controls.
// Listing the window itself also catches the key when the window is not the
// active one, where window shortcuts do not fire.
void PreviewCopyKey(QAction* action, std::initializer_list<QWidget*> fields);

} // namespace cu
