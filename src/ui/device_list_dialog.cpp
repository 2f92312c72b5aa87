#include "device_list_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "qt_text.h"

namespace accesscfg {

namespace {

// Holds a cell's index in rows_, which stays right when sorting moves the cell.
constexpr int kRowRole = Qt::UserRole;

// A cell that sorts by the row's values (an IP by its number), not by its text.
class DeviceCell : public QTableWidgetItem {
  public:
    // Only a reference to the rows is kept, so the vector must outlive any sorting of the cells
    // and keep its order while they are in the table.
    DeviceCell(const std::vector<DeviceRow>& rows, int row, DeviceColumn column, const std::string& text)
        : QTableWidgetItem(QString::fromStdString(text)), rows_(rows), column_(column) {
        setData(kRowRole, row);
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    // Reads the row index from both items, so the other cell must come from the same rows. Its
    // column is not consulted, as the table compares cells within one column.
    bool operator<(const QTableWidgetItem& other) const override {
        return rowBefore(rows_[data(kRowRole).toUInt()], rows_[other.data(kRowRole).toUInt()], column_);
    }

  private:
    const std::vector<DeviceRow>& rows_;
    DeviceColumn column_;
};

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);  // Enter chooses the device, it presses no button
    return b;
}

}  // namespace

DeviceListDialog::DeviceListDialog(Window& window, std::unique_ptr<DeviceFinder> finder, QWidget* parent)
    : QDialog(parent), window_(window), finder_(std::move(finder)) {
    setObjectName(QStringLiteral("DeviceList"));
    setWindowTitle(QStringLiteral("Find Devices"));
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("DeviceListProgress"));
    progress_->setWordWrap(true);
    table_ = new QTableWidget(0, static_cast<int>(kDeviceColumnTitles.size()), this);
    table_->setObjectName(QStringLiteral("DeviceTable"));
    QStringList titles;
    for (std::string_view title : kDeviceColumnTitles) titles << qs(title);
    table_->setHorizontalHeaderLabels(titles);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    cancel_ = button("DeviceListCancel", QStringLiteral("Cancel"), this);
    save_ = button("DeviceListSave", QStringLiteral("Save as CSV"), this);
    auto* close = button("DeviceListClose", QStringLiteral("Close"), this);
    save_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(save_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(progress_);
    layout->addLayout(buttons);
    resize(820, 360);

    connect(cancel_, &QPushButton::clicked, this, [this] { finder_->cancel(); });
    connect(save_, &QPushButton::clicked, this, &DeviceListDialog::saveCsv);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(table_, &QTableWidget::activated, this, [this](const QModelIndex& index) {
        if (auto* cell = table_->item(index.row(), 0)) choose(cell->data(kRowRole).toInt());
    });
    connect(&timer_, &QTimer::timeout, this, &DeviceListDialog::look);
    finder_->start();
    timer_.start(50);
    look();
}

DeviceListDialog::~DeviceListDialog() = default;

void DeviceListDialog::look() {
    progress_->setText(QString::fromStdString(finder_->progressText()));
    if (!finder_->finished()) return;
    timer_.stop();
    cancel_->setEnabled(false);
    fill();
}

void DeviceListDialog::fill() {
    rows_ = finder_->rows();
    // Sorting must be off while cells are set. Otherwise a row could move as soon as its sort
    // column is filled, and its remaining cells would land in another row.
    table_->setSortingEnabled(false);
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const DeviceRow& d = rows_[static_cast<std::size_t>(r)];
        // The order must match both DeviceColumn and the column titles, because the position here
        // is cast to the column the cell sorts by.
        const std::string* texts[] = {&d.mac,     &d.ip,     &d.port,  &d.mask,
                                      &d.gateway, &d.subnet, &d.cards, &d.flags};
        for (int c = 0; c < static_cast<int>(std::size(texts)); ++c)
            table_->setItem(r, c, new DeviceCell(rows_, r, static_cast<DeviceColumn>(c), *texts[c]));
    }
    table_->setSortingEnabled(true);
    table_->sortByColumn(0, Qt::AscendingOrder);
    table_->resizeColumnsToContents();
    if (!rows_.empty()) {
        // Done after sorting, so the top row on screen is selected; with the focus on the table,
        // Enter chooses it at once.
        table_->selectRow(0);
        table_->setFocus();
    }
    save_->setEnabled(!rows_.empty());
}

void DeviceListDialog::choose(int row) {
    // Also covers a negative index, which the cast below would turn into a huge one.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    chooseDevice(window_, rows_[static_cast<std::size_t>(row)]);
    accept();
}

void DeviceListDialog::saveCsv() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save as CSV"), QStringLiteral("devices.csv"),
                                     QStringLiteral("CSV files (*.csv)"));
    // The path is empty when the operator cancels the file dialog, and nothing is written then.
    if (path.isEmpty()) return;
    std::string error;
    if (!finder_->saveCsv(path.toStdString(), error))
        QMessageBox::warning(this, QStringLiteral("Save as CSV"), QString::fromStdString(error));
}

}  // namespace accesscfg
