#include "commission_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "qt_text.h"

namespace accesscfg {

namespace {

constexpr int kColumns = static_cast<int>(kCommissionColumns.size());

// The model's column in the table: the MAC, then the Outcome where it is seen without scrolling,
// the values, and the reason last, where it may run long.
int modelColumn(int tableColumn) {
    if (tableColumn == 0) return 0;
    if (tableColumn == CommissionDialog::kOutcomeColumn || tableColumn == CommissionDialog::kReasonColumn)
        return -1;
    return tableColumn - 1;
}
const QColor kBadCell(255, 205, 205);

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);  // Enter ends an edit, it presses no button
    return b;
}

QString joinedLines(const std::string& text) {
    return qs(text);
}

}  // namespace

CommissionDialog::CommissionDialog(Window& window, DiscoveryOptions search, CommissionModel::Options options,
                                   QWidget* parent)
    : QDialog(parent), window_(window), search_(std::move(search)), model_(std::move(options)) {
    setObjectName(QStringLiteral("Commission"));
    setWindowTitle(QStringLiteral("Commission"));
    makeTable();
    makeControls();
    connectControls();
    connect(&timer_, &QTimer::timeout, this, &CommissionDialog::look);
    timer_.start(50);
    look();
}

void CommissionDialog::makeTable() {
    table_ = new QTableWidget(0, kColumns + 2, this);
    table_->setObjectName(QStringLiteral("CommissionTable"));
    QStringList titles;
    for (int c = 0; c < kColumns + 2; ++c)
        titles << (c == kOutcomeColumn  ? QStringLiteral("Outcome")
                   : c == kReasonColumn ? QStringLiteral("Reason")
                                        : qs(kCommissionColumns[static_cast<std::size_t>(modelColumn(c))]));
    table_->setHorizontalHeaderLabels(titles);
    table_->verticalHeader()->hide();
    // One line a row: 200 rows are a few screens, and a long reason is read in its tip.
    table_->setWordWrap(false);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
}

// The progress bar, the status line and the buttons, around the table.
void CommissionDialog::makeControls() {
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("CommissionProgress"));
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%v of %m rows"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("CommissionStatus"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    open_ = button("CommissionOpen", QStringLiteral("Open plan..."), this);
    fromList_ = button("CommissionFromList", QStringLiteral("From device list"), this);
    save_ = button("CommissionSave", QStringLiteral("Save plan..."), this);
    check_ = button("CommissionCheck", QStringLiteral("Check"), this);
    apply_ = button("CommissionApply", QStringLiteral("Apply"), this);
    stop_ = button("CommissionStop", QStringLiteral("Stop"), this);
    report_ = button("CommissionReport", QStringLiteral("Save report..."), this);
    undo_ = button("CommissionUndo", QStringLiteral("Undo last run"), this);
    replace_ = button("CommissionReplace", QStringLiteral("Replace device..."), this);
    close_ = button("CommissionClose", QStringLiteral("Close"), this);
    auto* files = new QHBoxLayout;
    for (QPushButton* b : {open_, fromList_, save_}) files->addWidget(b);
    files->addStretch();
    for (QPushButton* b : {undo_, replace_}) files->addWidget(b);
    auto* runs = new QHBoxLayout;
    for (QPushButton* b : {check_, apply_, stop_}) runs->addWidget(b);
    runs->addWidget(progress_, 1);
    runs->addWidget(report_);
    runs->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(files);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);
    layout->addLayout(runs);
    resize(1180, 520);
}

// Each button asks the model, then shows what it says at once.
void CommissionDialog::connectControls() {
    connect(open_, &QPushButton::clicked, this, &CommissionDialog::chooseAndOpen);
    connect(fromList_, &QPushButton::clicked, this, &CommissionDialog::fromDeviceList);
    connect(save_, &QPushButton::clicked, this, &CommissionDialog::chooseAndSave);
    connect(check_, &QPushButton::clicked, this, [this] {
        model_.check();
        look();
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        model_.apply();
        look();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        model_.stop();
        look();
    });
    connect(report_, &QPushButton::clicked, this, &CommissionDialog::chooseAndSaveReport);
    connect(undo_, &QPushButton::clicked, this, [this] {
        model_.undoLastRun();
        look();
    });
    connect(replace_, &QPushButton::clicked, this, &CommissionDialog::chooseReplacement);
    connect(close_, &QPushButton::clicked, this, &CommissionDialog::reject);
    connect(table_, &QTableWidget::itemChanged, this, &CommissionDialog::edited);
}

CommissionDialog::~CommissionDialog() = default;

void CommissionDialog::look() {
    if (finder_ && finder_->finished()) {
        model_.fromDevices(finder_->result());
        finder_.reset();
    }
    if (model_.revision() != revision_) {
        revision_ = model_.revision();
        fill();
    }
    if (finder_) status_->setText(qs(finder_->progressText()));
    enableButtons();
}

// Only the cells whose text or mark moved are touched: a run of 200 rows redraws a few each tick.
void CommissionDialog::fill() {
    const std::vector<CommissionRowView> rows = model_.rows();
    filling_ = true;
    const bool rebuilt = table_->rowCount() != static_cast<int>(rows.size()) || shown_.size() != rows.size();
    if (rebuilt) {
        table_->setRowCount(static_cast<int>(rows.size()));
        shown_.assign(rows.size(), {});
        for (CommissionRowView& row : shown_) row.line = -1;  // every cell anew
    }
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const CommissionRowView& now = rows[static_cast<std::size_t>(r)];
        CommissionRowView& was = shown_[static_cast<std::size_t>(r)];
        const bool all = was.line == -1;
        for (int c = 0; c < kColumns + 2; ++c) {
            std::string text, problem;
            const int m = modelColumn(c);
            if (m >= 0) {
                const std::size_t k = static_cast<std::size_t>(m);
                text = now.cells[k];
                problem = now.problems[k];
                if (!all && text == was.cells[k] && problem == was.problems[k]) continue;
            } else if (c == kOutcomeColumn) {
                text = now.outcome;
                if (!all && text == was.outcome) continue;
            } else {
                text = now.reason;
                if (!all && text == was.reason) continue;
            }
            QTableWidgetItem* item = table_->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                if (m < 0) item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
                table_->setItem(r, c, item);
            }
            item->setText(qs(text));
            if (m >= 0) {
                item->setBackground(problem.empty() ? QBrush() : QBrush(kBadCell));
                item->setToolTip(joinedLines(problem));
            } else {
                item->setToolTip(qs(text));
            }
        }
        was = now;
    }
    filling_ = false;
    if (rebuilt && !rows.empty()) {
        table_->resizeColumnsToContents();
        table_->setColumnWidth(kOutcomeColumn, std::max(table_->columnWidth(kOutcomeColumn), 100));
        table_->setColumnWidth(kReasonColumn, 700);
    }
    const CommissionProgress p = model_.progress();
    progress_->setRange(0, std::max<int>(1, static_cast<int>(p.total)));
    progress_->setValue(static_cast<int>(p.ended));
    progress_->setFormat(p.total == 0 ? QString() : QStringLiteral("%v of %m rows"));
    const std::string refusal = model_.refusal();
    status_->setText(
        qs(refusal.empty() || model_.running() ? model_.statusText() : model_.statusText() + "\n" + refusal));
}

void CommissionDialog::enableButtons() {
    const bool running = model_.running() || finder_;
    for (QPushButton* b : {open_, fromList_, save_, undo_, replace_}) b->setEnabled(!running);
    check_->setEnabled(!running && model_.rowCount() > 0);
    apply_->setEnabled(model_.canRun() && !finder_);
    stop_->setEnabled(model_.running());
    const CommissionProgress p = model_.progress();
    report_->setEnabled(!running && p.kind != CommissionRunKind::None);
    undo_->setEnabled(!running && !model_.lastBeforePath().empty());
    table_->setEditTriggers(running ? QAbstractItemView::NoEditTriggers
                                    : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed);
}

void CommissionDialog::edited(QTableWidgetItem* item) {
    if (filling_ || modelColumn(item->column()) < 0) return;
    model_.setCell(static_cast<std::size_t>(item->row()),
                   static_cast<std::size_t>(modelColumn(item->column())), item->text().toStdString());
    look();
}

void CommissionDialog::openPlanFile(const QString& path) {
    model_.openPlan(path.toStdString());
    look();
}

void CommissionDialog::savePlanFile(const QString& path) {
    std::string error;
    if (!model_.savePlan(path.toStdString(), error)) window_.showMessage(error);
    look();
}

void CommissionDialog::saveReportFile(const QString& path) {
    std::string error;
    if (!model_.saveReport(path.toStdString(), error))
        window_.showMessage(error);
    else
        status_->setText(QStringLiteral("report saved to ") + path);
}

void CommissionDialog::replaceFrom(const QString& backupPath, const QString& oldMac, const QString& newMac) {
    model_.replaceDevice(backupPath.toStdString(), oldMac.toStdString(), newMac.toStdString());
    look();
}

void CommissionDialog::fromDeviceList() {
    if (model_.running() || finder_) return;
    finder_ = std::make_unique<DeviceFinder>(search_);
    finder_->start();
    look();
}

void CommissionDialog::takeDevices(const DiscoveryResult& found) {
    model_.fromDevices(found);
    look();
}

void CommissionDialog::reject() {
    if (model_.running()) {
        if (!window_.confirm("A run is going. Stop it and close the Commission window?")) return;
        // Twice, as a second Ctrl+C: the exchanges in flight end at once, so closing does not wait.
        model_.stop();
        model_.stop();
        model_.wait();
    }
    QDialog::reject();
}

void CommissionDialog::chooseAndOpen() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open plan"), QString(),
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (!path.isEmpty()) openPlanFile(path);
}

void CommissionDialog::chooseAndSave() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save plan"), qs(model_.planPath()), QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty()) savePlanFile(path);
}

void CommissionDialog::chooseAndSaveReport() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save report"), qs(model_.lastReportPath()),
                                     QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty()) saveReportFile(path);
}

// Three choices: the backup, the failed device's row in it, the new device among those found.
void CommissionDialog::chooseReplacement() {
    const QString backup =
        QFileDialog::getOpenFileName(this, QStringLiteral("Backup to restore from"), QString(),
                                     QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (backup.isEmpty()) return;
    std::string error;
    QStringList olds;
    for (const std::string& mac : CommissionModel::backupMacs(backup.toStdString(), error)) olds << qs(mac);
    if (olds.isEmpty()) {
        window_.showMessage(error.empty() ? "the backup holds no device" : error);
        return;
    }
    bool ok = false;
    const QString old = QInputDialog::getItem(this, QStringLiteral("Replace device"),
                                              QStringLiteral("The failed device (its row in the backup):"),
                                              olds, 0, false, &ok);
    if (!ok) return;
    QStringList fresh;
    for (const DeviceRow& device : model_.devicesFound())
        if (qs(device.mac) != old) fresh << qs(device.mac) + QStringLiteral("  ") + qs(device.ip);
    const QString chosen =
        fresh.isEmpty() ? QInputDialog::getText(
                              this, QStringLiteral("Replace device"),
                              QStringLiteral("The new device's MAC (press From device list to find it):"),
                              QLineEdit::Normal, QString(), &ok)
                        : QInputDialog::getItem(this, QStringLiteral("Replace device"),
                                                QStringLiteral("The new device:"), fresh, 0, false, &ok);
    if (!ok || chosen.isEmpty()) return;
    replaceFrom(backup, old, chosen.section(QLatin1Char(' '), 0, 0));
}

}  // namespace accesscfg
