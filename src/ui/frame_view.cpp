#include "frame_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <vector>

namespace accesscfg {

namespace {
// Counted from 0 in kHeaders, so it has to follow "Bytes" if the columns are reordered.
constexpr int kBytesColumn = 5;
}  // namespace

FrameView::FrameView(FrameLog& log, QWidget* owner) : QWidget(owner, Qt::Window), log_(log) {
    setObjectName(QStringLiteral("FrameView"));
    setWindowTitle(QStringLiteral("Frames"));
    table_ = new QTableWidget(0, static_cast<int>(kFrameColumns.size()), this);
    table_->setObjectName(QStringLiteral("frameTable"));
    QStringList headers;
    for (const char* header : kFrameColumns) headers << QString::fromLatin1(header);
    table_->setHorizontalHeaderLabels(headers);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->setWordWrap(false);
    // Every column as wide as its texts; the bytes take the rest.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(kBytesColumn, QHeaderView::Stretch);
    table_->setFont(QFont(QStringLiteral("Monospace"), font().pointSize()));

    auto* copy = new QPushButton(QStringLiteral("Copy"), this);
    copy->setObjectName(QStringLiteral("copyFramesButton"));
    auto* save = new QPushButton(QStringLiteral("Save as CSV..."), this);
    save->setObjectName(QStringLiteral("saveFramesButton"));
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("clearFramesButton"));
    connect(copy, &QPushButton::clicked, this, &FrameView::copyRows);
    connect(save, &QPushButton::clicked, this, &FrameView::saveAs);
    connect(clear, &QPushButton::clicked, this, &FrameView::clearRows);
    new QShortcut(QKeySequence::Copy, table_, [this] { copyRows(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(clear);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    resize(1100, 360);

    for (const FrameRow& row : log_.rows()) addRow(row);
}

void FrameView::addRow(const FrameRow& row) {
    const int at = table_->rowCount();
    table_->insertRow(at);
    const auto fields = frameFields(row);
    for (std::size_t column = 0; column < fields.size(); ++column)
        table_->setItem(at, static_cast<int>(column),
                        new QTableWidgetItem(QString::fromStdString(*fields[column])));
    table_->scrollToBottom();
}

void FrameView::copyRows() {
    std::vector<std::size_t> selected;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        selected.push_back(static_cast<std::size_t>(index.row()));
    QApplication::clipboard()->setText(QString::fromStdString(framesText(rowsToCopy(log_.rows(), selected))));
}

bool FrameView::saveCsv(const QString& path) {
    std::string error;
    return saveFramesCsv(log_.rows(), path.toStdString(), error);
}

void FrameView::saveAs() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save frames"), QStringLiteral("frames.csv"),
                                     QStringLiteral("CSV files (*.csv)"));
    // A cancelled dialog gives an empty path, and then nothing is written and the title stays.
    if (!path.isEmpty() && !saveCsv(path)) setWindowTitle(QStringLiteral("Frames - could not write ") + path);
}

void FrameView::clearRows() {
    // Log and table are emptied together, or the next copy would match table rows with the wrong
    // log rows.
    log_.clear();
    table_->setRowCount(0);
}

}  // namespace accesscfg
