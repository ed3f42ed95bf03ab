// A scrolling list of torrent clients that makes rows only for what is in
// view (and a view's height around it); the other clients are heights, so a
// list of thousands costs what a screenful costs. Rows are kept by client id
// while in view and updated in place; rows leaving the view are reused when
// the caller can update a row, else dropped.
#pragma once

#include "macos/model/runtime_records.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>

#include <functional>

namespace vc::macos::onboarding {

class ClientRowList : public QAbstractScrollArea {
  Q_OBJECT

 public:
  struct RowHooks {
    std::function<QWidget*(const model::ClientConfig&)> make;
    // Shows another record in a row made earlier; without it such a row is made anew.
    std::function<void(QWidget*, const model::ClientConfig&)> update;
    // The row's place in the list, each time it is laid out.
    std::function<void(QWidget*, qsizetype)> place;
  };

  // spacing: the gap between rows. maximumHeight: 0 when the caller fixes the
  // list's height, else the list asks for its rows' height up to this.
  explicit ClientRowList(RowHooks hooks, int spacing = 0, int maximumHeight = 0, QWidget* parent = nullptr);

  // The list in order; a repeated id keeps its first record.
  void setClients(const QList<model::ClientConfig>& clients);
  const QList<model::ClientConfig>& clients() const { return m_clients; }
  // The rows that exist now, in list order.
  QList<QWidget*> rows() const;
  // Scrolls the client's row into view and returns it; null for an unknown id.
  QWidget* reveal(const QString& clientId);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  struct Shown {
    QWidget* row = nullptr;
    model::ClientConfig client;
  };

  void arrange();
  int heightAt(qsizetype index) const;
  int contentHeight() const;
  // Each row's top from the heights known or estimated.
  void placeRows();
  QWidget* rowFor(qsizetype index);
  int measure(QWidget* row) const;
  void release(QWidget* row);

  RowHooks m_hooks;
  int m_spacing;
  int m_maximumHeight;
  QList<model::ClientConfig> m_clients;
  QList<bool> m_hasError;  // per client: which estimate applies
  QHash<QString, qsizetype> m_indexById;
  // Measured heights at m_measuredWidth; unmeasured rows use the last height
  // measured of their kind (with or without an error line).
  QHash<QString, int> m_heightById;
  int m_measuredWidth = -1;
  int m_estimate[2] = {74, 94};
  QList<int> m_offsets;  // top of each row, then the end of the last
  QHash<QString, Shown> m_shown;
  QList<QWidget*> m_spare;
  bool m_arranging = false;
};

}  // namespace vc::macos::onboarding
