// The main window's pace of a run: the speed limit, which the user may change while the run
// goes, and low priority, which keeps the desktop responsive while it copies.
#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidgetAction>

#include <iterator>

#include "shell/main_window.h"
#include "shell/window_run.h"
#include "toolkit/language.h"

namespace sorvalen {

namespace {

constexpr std::int64_t kMB = std::int64_t{1} << 20;

// The limits the Speed limit menu offers, in bytes per second (0: none).
constexpr std::int64_t kSpeedLimits[] = {0,        kMB,      2 * kMB,  5 * kMB,
                                         10 * kMB, 20 * kMB, 50 * kMB, 100 * kMB};
// The most the field takes, in MB/sec: beyond any disk's pace.
constexpr int kMostFieldLimit = 100000;

}  // namespace

void MainWindow::BuildPaceOptions() {
    const bool swedish = regional_.swedish;
    mnuMainOptions->addSeparator();
    mnuMainOptionsLowPriority = mnuMainOptions->addAction(
        QString::fromUtf8(PickText(swedish, "Låg &prioritet (håll skrivbordet lättrörligt)",
                                   "Low &priority (keep the desktop responsive)")));
    mnuMainOptionsLowPriority->setObjectName(QStringLiteral("mnuMainOptionsLowPriority"));
    mnuMainOptionsLowPriority->setCheckable(true);
    mnuMainOptionsSpeedLimit = mnuMainOptions->addMenu(
        QString::fromUtf8(PickText(swedish, "&Hastighetsgräns", "Speed &limit")));
    mnuMainOptionsSpeedLimit->setObjectName(QStringLiteral("mnuMainOptionsSpeedLimit"));
    auto* group = new QActionGroup(this);
    // A limit typed in the field may be none of the items.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const QString perSecond =
        QStringLiteral(" MB/") + QString::fromUtf8(PickText(swedish, "sek", "sec"));
    for (const std::int64_t limit : kSpeedLimits) {
        const QString text = limit == 0
                                 ? QString::fromUtf8(PickText(swedish, "&Ingen gräns", "&No limit"))
                                 : QString::number(limit / kMB) + perSecond;
        QAction* action = mnuMainOptionsSpeedLimit->addAction(text);
        action->setObjectName(QStringLiteral("mnuMainOptionsSpeedLimit%1").arg(limit / kMB));
        action->setCheckable(true);
        action->setChecked(limit == 0);
        group->addAction(action);
        // Open during a run too: the copies follow a new limit at once.
        connect(action, &QAction::triggered, this, [this, limit] {
            const QSignalBlocker quiet(spnSpeedLimit);
            spnSpeedLimit->setValue(static_cast<int>(limit / kMB));
            SetSpeedLimit(limit);
        });
    }

    // Any other limit, typed: "Other: [ 25 MB/sec ]".
    mnuMainOptionsSpeedLimit->addSeparator();
    auto* field = new QWidget(mnuMainOptionsSpeedLimit);
    auto* layout = new QHBoxLayout(field);
    layout->setContentsMargins(8, 2, 8, 2);
    auto* label = new QLabel(QString::fromUtf8(PickText(swedish, "&Annan:", "&Other:")), field);
    spnSpeedLimit = new QSpinBox(field);
    spnSpeedLimit->setObjectName(QStringLiteral("spnSpeedLimit"));
    spnSpeedLimit->setRange(0, kMostFieldLimit);
    spnSpeedLimit->setSuffix(perSecond);
    spnSpeedLimit->setSpecialValueText(
        QString::fromUtf8(PickText(swedish, "Ingen gräns", "No limit")));
    spnSpeedLimit->setAccelerated(true);
    label->setBuddy(spnSpeedLimit);
    layout->addWidget(label);
    layout->addWidget(spnSpeedLimit);
    auto* fieldAction = new QWidgetAction(mnuMainOptionsSpeedLimit);
    fieldAction->setDefaultWidget(field);
    mnuMainOptionsSpeedLimit->addAction(fieldAction);
    connect(spnSpeedLimit, &QSpinBox::valueChanged, this, [this, group](int megabytes) {
        const std::int64_t limit = std::int64_t{megabytes} * kMB;
        // The item of that limit, if there is one, shows it; none otherwise.
        for (QAction* action : group->actions()) {
            action->setChecked(action->objectName() ==
                               QStringLiteral("mnuMainOptionsSpeedLimit%1").arg(megabytes));
        }
        SetSpeedLimit(limit);
    });
}

void MainWindow::SetSpeedLimit(std::int64_t bytesPerSecond) {
    speedLimit_ = bytesPerSecond;
    if (run_) run_->SetSpeedLimit(bytesPerSecond);
}

}  // namespace sorvalen
