#pragma once

#include <QWidget>

#include "frame_log.h"

class QTableWidget;

namespace accesscfg {

// The frame view: one row per datagram sent or received, beside the log's fixed lines. Rows can
// be copied (the selected ones, or all) and saved as CSV. A window of its own, opened from the
// main window's "Frames" button.
class FrameView : public QWidget {
    Q_OBJECT
  public:
    FrameView(FrameLog& log, QWidget* owner);

    void addRow(const FrameRow& row);
    // The selected rows, or every row when none is selected, tab-separated on the clipboard.
    void copyRows();
    // Every row as CSV; false when the file cannot be written.
    bool saveCsv(const QString& path);

  private:
    void saveAs();
    void clearRows();

    FrameLog& log_;
    QTableWidget* table_;
};

}  // namespace accesscfg
