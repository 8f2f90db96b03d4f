// The main window's pace of a run: the speed limit, which the user may change while the run
// goes, and low priority, which keeps the desktop responsive while it copies.
#include <QAction>
#include <QActionGroup>
#include <QMenu>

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
    group->setExclusive(true);
    for (const std::int64_t limit : kSpeedLimits) {
        const QString text = limit == 0
                                 ? QString::fromUtf8(PickText(swedish, "&Ingen gräns", "&No limit"))
                                 : QStringLiteral("%1 MB/%2")
                                       .arg(limit / kMB)
                                       .arg(QString::fromUtf8(PickText(swedish, "sek", "sec")));
        QAction* action = mnuMainOptionsSpeedLimit->addAction(text);
        action->setObjectName(QStringLiteral("mnuMainOptionsSpeedLimit%1").arg(limit / kMB));
        action->setCheckable(true);
        action->setChecked(limit == 0);
        group->addAction(action);
        // Open during a run too: the copies follow a new limit at once.
        connect(action, &QAction::triggered, this, [this, limit] {
            speedLimit_ = limit;
            if (run_) run_->SetSpeedLimit(limit);
        });
    }
}

}  // namespace sorvalen
