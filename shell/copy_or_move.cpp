/*
 * Asks a two-button question in a modal dialog and returns the button pressed. Ask clears the
 * stored choice, runs the dialog's event loop and reads the choice back when the loop ends; the
 * click handlers store their answer before accept() ends it. The dialog's result code is not used,
 * so a window closed without a press leaves the cleared value, None. The same object can be asked
 * again, as each call sets up the buttons and the choice anew.
 */
#include "shell/copy_or_move.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "shell/frame_lines.h"
#include "shell/qt_bridge.h"
#include "toolkit/language.h"

namespace sorvalen {

CopyOrMovePrompt::CopyOrMovePrompt(bool swedish, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCopyOrMove"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // No layout moves the children, so this size and the geometries below belong together: the
    // Move button ends at 160 + 105 = 265, which leaves 24 of the 289 pixels free, as at the left
    // edge.
    setFixedSize(289, 153);
    setFont(SansFont(12));
    setAutoFillBackground(true);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);

    lblCopyOrMove = new QLabel(this);
    lblCopyOrMove->setObjectName(QStringLiteral("lblCopyOrMove"));
    lblCopyOrMove->setGeometry(24, 24, 241, 41);
    lblCopyOrMove->setAlignment(Qt::AlignCenter);
    lblCopyOrMove->setTextFormat(Qt::PlainText);
    lblCopyOrMove->setFont(SansFont(21));

    btnCopy = new QPushButton(this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setGeometry(24, 88, 105, 41);
    btnCopy->setFont(FixedFont(13, true));

    btnMove = new QPushButton(this);
    btnMove->setObjectName(QStringLiteral("btnMove"));
    btnMove->setGeometry(160, 88, 105, 41);
    btnMove->setFont(FixedFont(13, true));

    setTabOrder(btnCopy, btnMove);
    connect(btnCopy, &QPushButton::clicked, this, &CopyOrMovePrompt::onCopyClicked);
    connect(btnMove, &QPushButton::clicked, this, &CopyOrMovePrompt::onMoveClicked);

    // The texts in the interface language.
    setWindowTitle(QString::fromUtf8(PickText(swedish, "Kopiera / Flytta", "Copy / Move")));
    lblCopyOrMove->setText(
        QString::fromUtf8(PickText(swedish, "Kopiera eller Flytta ?", "Copy or Move ?")));
    btnCopy->setText(NoMnemonic(QString::fromUtf8(PickText(swedish, "Kopiera", "Copy"))));
    btnMove->setText(NoMnemonic(QString::fromUtf8(PickText(swedish, "Flytta", "Move"))));
}

PromptChoice CopyOrMovePrompt::Ask(bool moveEnabled) {
    btnCopy->setEnabled(true);
    btnMove->setEnabled(moveEnabled);
    // Cleared before exec(), or closing the window would return the answer of the previous call.
    choice_ = PromptChoice::None;
    exec();
    return choice_;
}

void CopyOrMovePrompt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen()) {
        // rect().center() is (144, 76) for 289 x 153 pixels; taking it from the middle of the free
        // screen area gives the window's top left corner.
        move(where->availableGeometry().center() - rect().center());
    }
    // Copy has the focus each time the prompt opens.
    btnCopy->setFocus(Qt::OtherFocusReason);
}

void CopyOrMovePrompt::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    PaintPromptLines(painter, size(), WindowColor(*this), HasSwitch("/LINES", false));
}

void CopyOrMovePrompt::onCopyClicked() {
    choice_ = PromptChoice::Copy;
    accept();
}

void CopyOrMovePrompt::onMoveClicked() {
    choice_ = PromptChoice::Move;
    accept();
}

}  // namespace sorvalen
