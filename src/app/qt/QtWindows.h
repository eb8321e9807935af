#pragma once

#include "uiseam/MessageDialog.h"

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace cu {

// The caption every dialog of the program carries.
QString ApplicationTitle();

// The system icon of a message kind at a square size.
QPixmap SystemIconPixmap(QMessageBox::Icon icon, int size);

// The system icon that stands for a message type.
QMessageBox::Icon TypeIcon(TMsgDlgType type);

// Places a top-level window at the centre of the screen it belongs to.
void CenterOnScreen(QWidget* window);

// Draws the user's eye to a window: the bell, the window asks for attention
// and comes to the front.
void DrawAttention(QWidget* window);

// Replaces what DrawAttention does (tests observe it without the bell); an
// empty function restores the default.
void SetAttentionHook(std::function<void(QWidget*)> hook);

} // namespace cu
