/*
 * Asks one question with a fixed-size dialog whose widgets are built once in the constructor and
 * reused by each Ask. Ask fills the subject label, clears choice_ and blocks in exec(); the Copy
 * and Move handlers store their answer in choice_ and close the dialog, so closing it another way
 * leaves None. Two free functions make the subject and destination lines, which Ask shortens to
 * the label's width. Each opening centres the window and puts the focus on Copy.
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
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// The client area: the designed 289 × 153, and below it the subject and Cancel.
constexpr int kWidth = 289;
constexpr int kHeight = 224;

}  // namespace

// A files count of 0 stands for a folder, not for an empty selection. With first "a.txt", 1 gives
// "1 file: a.txt" and 3 gives "3 files: a.txt, ...", so only the first name is ever shown.
std::string PromptSubjectLine(const PromptSubject& subject, bool swedish) {
    const std::string name = EscapeControlBytes(subject.first);
    if (subject.files == 0) return PickText(swedish, "Mappen ", "The folder ") + name;
    if (subject.files == 1) return PickText(swedish, "1 fil: ", "1 file: ") + name;
    return std::to_string(subject.files) + PickText(swedish, " filer: ", " files: ") + name +
           ", ...";
}

std::string PromptDestinationLine(const PromptSubject& subject, bool swedish) {
    return PickText(swedish, "till ", "to ") + EscapeControlBytes(subject.destination);
}

CopyOrMovePrompt::CopyOrMovePrompt(bool swedish, QWidget* parent)
    : QDialog(parent), swedish_(swedish) {
    setObjectName(QStringLiteral("frmCopyOrMove"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The geometry below is absolute and relies on this size: the buttons end at 160 + 105 = 265,
    // leaving the same 24 pixels as on the left, and Cancel has 92 on both sides.
    setFixedSize(kWidth, kHeight);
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
    QFont bold = font();
    bold.setBold(true);
    btnCopy->setFont(bold);

    btnMove = new QPushButton(this);
    btnMove->setObjectName(QStringLiteral("btnMove"));
    btnMove->setGeometry(160, 88, 105, 41);
    btnMove->setFont(bold);

    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(92, 184, 105, 28);

    lblSubject = new QLabel(this);
    lblSubject->setObjectName(QStringLiteral("lblSubject"));
    lblSubject->setGeometry(8, 138, kWidth - 16, 38);
    lblSubject->setAlignment(Qt::AlignCenter);
    lblSubject->setTextFormat(Qt::PlainText);

    setTabOrder(btnCopy, btnMove);
    setTabOrder(btnMove, btnCancel);
    connect(btnCopy, &QPushButton::clicked, this, &CopyOrMovePrompt::onCopyClicked);
    connect(btnMove, &QPushButton::clicked, this, &CopyOrMovePrompt::onMoveClicked);
    // Cancel goes straight to reject() and leaves choice_ alone, so Ask returns the None it set
    // beforehand.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The texts in the interface language.
    setWindowTitle(QString::fromUtf8(PickText(swedish, "Kopiera / Flytta", "Copy / Move")));
    lblCopyOrMove->setText(
        QString::fromUtf8(PickText(swedish, "Kopiera eller Flytta ?", "Copy or Move ?")));
    btnCopy->setText(QString::fromUtf8(PickText(swedish, "&Kopiera", "&Copy")));
    btnMove->setText(QString::fromUtf8(PickText(swedish, "&Flytta", "&Move")));
    btnCancel->setText(QString::fromUtf8(PickText(swedish, "&Avbryt", "C&ancel")));
}

PromptChoice CopyOrMovePrompt::Ask(bool moveEnabled, const PromptSubject& subject) {
    btnCopy->setEnabled(true);
    btnMove->setEnabled(moveEnabled);
    // Long names and folders keep their ends; the tooltip has them whole.
    const QString what = ToQString(PromptSubjectLine(subject, swedish_));
    const QString where = ToQString(PromptDestinationLine(subject, swedish_));
    const QFontMetrics metrics = lblSubject->fontMetrics();
    const int room = lblSubject->width();
    // Each line is elided by itself before joining, since eliding the joined text would treat both
    // as one line. With neither a name nor a destination the label stays blank.
    lblSubject->setText(subject.first.empty() && subject.destination.empty()
                            ? QString()
                            : metrics.elidedText(what, Qt::ElideMiddle, room) + QLatin1Char('\n') +
                                  metrics.elidedText(where, Qt::ElideMiddle, room));
    lblSubject->setToolTip(what + QLatin1Char('\n') + where);
    // The dialog is reused, so without this reset a cancelled question would return the answer of
    // the one before.
    choice_ = PromptChoice::None;
    exec();
    return choice_;
}

void CopyOrMovePrompt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen()) {
        // Subtracting the window's own centre turns the screen's centre into a top-left corner: a
        // free area of 1920 by 1080 at the origin gives (959, 539) - (144, 111) = (815, 428).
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
