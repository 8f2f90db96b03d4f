// Alt letters for the buttons of a dialog whose texts come from elsewhere (the run view's
// questions), so that each can be pressed from the keyboard.
#pragma once

#include <QString>
#include <QStringList>

namespace sorvalen {

// The texts with an "&" before one letter each: the first letter of a word not taken by an
// earlier text (or by `taken`), else any letter not taken. A text with a single "&" has its
// letter already and keeps it; "&&" is an "&" shown as itself. Letters are compared without case.
QStringList WithMnemonics(const QStringList& texts, const QString& taken = QString());

}  // namespace sorvalen
