#include "macos/onboarding/client_row_list.h"

#include "macos/app/text_utils.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace vc::macos::onboarding {

namespace {

// Rows made beyond each edge of the view, so a short scroll shows no gap.
constexpr int kOverscan = 220;
// Spare rows kept for reuse: about a screenful.
constexpr qsizetype kSpares = 8;

}  // namespace

ClientRowList::ClientRowList(RowHooks hooks, int spacing, int maximumHeight, QWidget* parent)
    : QAbstractScrollArea(parent), m_hooks(std::move(hooks)), m_spacing(spacing), m_maximumHeight(maximumHeight) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);  // the surface behind shows through
  verticalScrollBar()->setSingleStep(24);
  if (m_maximumHeight > 0) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);  // the arrow and page keys scroll the list
  m_offsets = {0};
  // A control of a row reached with Tab scrolls its row into view, which
  // also makes the rows around it.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!now || !viewport()->isAncestorOf(now)) return;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
      if (it->row == now || it->row->isAncestorOf(now)) {
        const QString id = it.key();  // a copy: revealing rearranges the rows
        reveal(id);
        return;
      }
    }
  });
}

void ClientRowList::setClients(const QList<model::ClientConfig>& clients) {
  QList<model::ClientConfig> list;
  QList<bool> hasError;
  QHash<QString, qsizetype> indexById;
  list.reserve(clients.size());
  hasError.reserve(clients.size());
  indexById.reserve(clients.size());
  for (const model::ClientConfig& client : clients) {
    if (indexById.contains(client.id)) continue;
    // A changed record may change its row's height: measured again when shown.
    const auto before = m_indexById.constFind(client.id);
    if (before == m_indexById.cend() || m_clients.at(*before) != client) m_heightById.remove(client.id);
    indexById.insert(client.id, list.size());
    list.append(client);
    hasError.append(!app::isBlank(client.lastError));
  }
  for (auto it = m_heightById.begin(); it != m_heightById.end();)
    it = indexById.contains(it.key()) ? std::next(it) : m_heightById.erase(it);
  m_clients = std::move(list);
  m_hasError = std::move(hasError);
  m_indexById = std::move(indexById);
  arrange();
}

QList<QWidget*> ClientRowList::rows() const {
  QList<QPair<qsizetype, QWidget*>> placed;
  for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) placed.append({m_indexById.value(it.key()), it->row});
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<QWidget*> rows;
  for (const auto& [index, row] : placed) rows.append(row);
  return rows;
}

QWidget* ClientRowList::reveal(const QString& clientId) {
  const auto found = m_indexById.constFind(clientId);
  if (found == m_indexById.cend()) return nullptr;
  const qsizetype index = *found;
  // Twice: the first pass may measure rows whose estimated height was off.
  for (int pass = 0; pass < 2; ++pass) {
    const int top = m_offsets.value(index);
    const int bottom = top + heightAt(index);
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value()) bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height()) bar->setValue(bottom - viewport()->height());
    arrange();
  }
  const auto shown = m_shown.constFind(clientId);
  return shown == m_shown.cend() ? nullptr : shown->row;
}

QSize ClientRowList::sizeHint() const {
  if (m_maximumHeight <= 0) return QAbstractScrollArea::sizeHint();
  return {QAbstractScrollArea::sizeHint().width(), std::min(contentHeight(), m_maximumHeight)};
}

QSize ClientRowList::minimumSizeHint() const {
  if (m_maximumHeight <= 0) return QAbstractScrollArea::minimumSizeHint();
  return {QAbstractScrollArea::minimumSizeHint().width(), sizeHint().height()};
}

void ClientRowList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  arrange();
}

void ClientRowList::scrollContentsBy(int, int) { arrange(); }

void ClientRowList::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  arrange();
}

bool ClientRowList::viewportEvent(QEvent* event) {
  // A row's content changed its size (a new font, another appearance): the
  // rows in view are measured again.
  if (event->type() == QEvent::LayoutRequest) arrange();
  return QAbstractScrollArea::viewportEvent(event);
}

int ClientRowList::heightAt(qsizetype index) const {
  const model::ClientConfig& client = m_clients.at(index);
  if (const auto it = m_heightById.constFind(client.id); it != m_heightById.cend()) return *it;
  return m_estimate[m_hasError.at(index) ? 1 : 0];
}

int ClientRowList::contentHeight() const { return m_offsets.back(); }

void ClientRowList::placeRows() {
  const qsizetype count = m_clients.size();
  m_offsets.resize(count + 1);
  m_offsets[0] = 0;
  for (qsizetype i = 0; i < count; ++i) m_offsets[i + 1] = m_offsets[i] + heightAt(i) + (i + 1 < count ? m_spacing : 0);
}

int ClientRowList::measure(QWidget* row) const {
  const int width = viewport()->width();
  const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
  return std::max(height, row->minimumSizeHint().height());
}

void ClientRowList::release(QWidget* row) {
  // Focus stays with the list, so hiding the row does not hand it to another row.
  if (QWidget* focus = QApplication::focusWidget(); focus && row->isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
  row->hide();
  if (m_hooks.update && m_spare.size() < kSpares) {
    m_spare.append(row);
    return;
  }
  // Out of the list at once; freed later, as it may be running the action that led here.
  row->setParent(nullptr);
  row->deleteLater();
}

QWidget* ClientRowList::rowFor(qsizetype index) {
  const model::ClientConfig& client = m_clients.at(index);
  auto shown = m_shown.find(client.id);
  if (shown != m_shown.end() && !(shown->client == client)) {
    if (m_hooks.update) {
      m_hooks.update(shown->row, client);
      shown->client = client;
    } else {
      release(shown->row);
      m_shown.erase(shown);
      shown = m_shown.end();
    }
  }
  if (shown == m_shown.end()) {
    QWidget* row = nullptr;
    if (!m_spare.isEmpty()) {
      row = m_spare.takeLast();
      m_hooks.update(row, client);
    } else {
      row = m_hooks.make(client);
      row->setParent(viewport());
    }
    shown = m_shown.insert(client.id, Shown{row, client});
  }
  if (m_hooks.place) m_hooks.place(shown->row, index);
  return shown->row;
}

void ClientRowList::arrange() {
  if (m_arranging) return;
  m_arranging = true;
  const int width = viewport()->width();
  if (width != m_measuredWidth) {
    m_heightById.clear();
    m_measuredWidth = width;
  }
  const int before = contentHeight();
  const qsizetype count = m_clients.size();
  qsizetype first = 0;
  qsizetype last = -1;
  // Hidden (a step not shown, a window closed): heights only, rows when shown.
  if (!isVisible()) {
    placeRows();
    m_arranging = false;
    if (m_maximumHeight > 0 && contentHeight() != before) updateGeometry();
    return;
  }
  // Measuring the rows in view may move the rows after them: a few passes at most.
  for (int pass = 0; pass < 3; ++pass) {
    placeRows();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    bar->setPageStep(viewport()->height());
    const int top = bar->value() - kOverscan;
    const int bottom = bar->value() + viewport()->height() + kOverscan;
    const auto starts = m_offsets.cbegin();
    const auto ends = m_offsets.cend() - 1;
    first = std::max<qsizetype>(0, std::upper_bound(starts, ends, top) - starts - 1);
    last = std::min<qsizetype>(count - 1, std::lower_bound(starts, ends, bottom) - starts - 1);

    // Rows out of range go first, so the rows made next can reuse them.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
      const qsizetype index = m_indexById.value(it.key(), -1);
      if (index >= first && index <= last) {
        ++it;
        continue;
      }
      release(it->row);
      it = m_shown.erase(it);
    }
    bool moved = false;
    for (qsizetype i = first; i <= last; ++i) {
      const int height = measure(rowFor(i));
      m_estimate[m_hasError.at(i) ? 1 : 0] = height;
      if (m_heightById.value(m_clients.at(i).id, -1) != height) {
        m_heightById.insert(m_clients.at(i).id, height);
        moved = true;
      }
    }
    if (!moved) break;
  }
  const int scrolled = verticalScrollBar()->value();
  for (qsizetype i = first; i <= last; ++i) {
    QWidget* row = m_shown.value(m_clients.at(i).id).row;
    row->setGeometry(0, m_offsets.at(i) - scrolled, width, heightAt(i));
    row->show();
  }
  m_arranging = false;
  if (m_maximumHeight > 0 && contentHeight() != before) updateGeometry();
}

}  // namespace vc::macos::onboarding
