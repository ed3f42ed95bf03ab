/*
 * Measures, elides and paints one plain string. Wrapped text goes through a single layout routine
 * both when a parent asks for a height and when the widget paints, so line breaks and the line
 * limit follow the same rules in both; single-line text uses font metrics alone. Colour and
 * alignment changes only repaint, while a change of text, case, line limit, mode or font drops the
 * cached wrapped height and asks the parent layout to measure again.
 */
#include "macos/components/companion_text.h"

#include "macos/components/companion_palette.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace vc::macos::components {
namespace {

// Wrapped text asks for this width at most before it starts a new line.
constexpr int kPreferredWrapWidth = 520;

// A single line cannot show line breaks or tabs; they become spaces.
QString oneLine(QString text) {
  for (QChar& c : text) {
    // The swap is one for one, so a carriage return followed by a line feed becomes two spaces.
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = u' ';
  }
  return text;
}

// Lays text out at a width; returns the height and, when painter is given, draws it.
// With a line limit, the last line shown ends in an ellipsis when text is left over.
int layoutText(const QString& text, const QFont& font, int width, Qt::Alignment alignment, QPainter* painter,
               QPointF origin, int maximumLines = 0) {
  // Only the horizontal part of the alignment is used here; lines are stacked downwards from the
  // origin, so wrapped text starts at the top of its area.
  QTextOption option(alignment & Qt::AlignHorizontal_Mask);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QFontMetricsF metrics(font);
  qreal y = 0;
  int lines = 0;
  // QTextLayout does not break at a newline character, so each paragraph gets its own layout while
  // y and the line count run on across all of them.
  const QStringList paragraphs = text.split(u'\n');
  for (qsizetype p = 0; p < paragraphs.size(); ++p) {
    const QString& paragraph = paragraphs.at(p);
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> shown;
    std::optional<QString> elidedLast;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, y));
      ++lines;
      // Text is left over if this paragraph continues past the line or another paragraph follows,
      // even an empty one.
      const bool more = line.textStart() + line.textLength() < paragraph.size() || p + 1 < paragraphs.size();
      if (maximumLines > 0 && lines == maximumLines && more) {
        // The remainder is joined into one string to be fitted into the last line: with a limit of
        // 2, the paragraphs a, b and c give "b c" for the second line.
        QString rest = paragraph.mid(line.textStart());
        for (qsizetype q = p + 1; q < paragraphs.size(); ++q) rest += u' ' + paragraphs.at(q);
        elidedLast = metrics.elidedText(rest, Qt::ElideRight, width);
        y += metrics.lineSpacing();
        // The line is left out of the shown list, as its elided replacement is drawn instead, but
        // y has already moved on so the height includes it.
        break;
      }
      shown.append(line);
      y += metrics.lineSpacing();
    }
    layout.endLayout();
    // Drawing has to wait for endLayout and stay inside this loop pass, because the QTextLine
    // handles refer to the layout that dies with it.
    if (painter) {
      for (const QTextLine& line : shown) line.draw(painter, origin);
      if (elidedLast)
        painter->drawText(QRectF(origin.x(), origin.y() + y - metrics.lineSpacing(), width, metrics.lineSpacing()),
                          int(alignment & Qt::AlignHorizontal_Mask) | Qt::TextSingleLine, *elidedLast);
    }
    if (elidedLast) break;
  }
  // Rounding up keeps a fractional last line from being cut off.
  return qCeil(y);
}

}  // namespace

CompanionText::CompanionText(QWidget* parent) : QWidget(parent) {
  setFont(companionFont(TextStyle::body));
  textChanged();
}

CompanionText::CompanionText(const QString& text, TextStyle style, std::optional<QFont::Weight> weight,
                             TextTone tone, Mode mode, QWidget* parent)
    : QWidget(parent), m_text(text), m_tone(tone), m_mode(mode) {
  setFont(companionFont(style, weight));
  // The initialiser already stored the mode; this call is needed for the size policy that goes
  // with it.
  setMode(mode);
  textChanged();
}

void CompanionText::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  textChanged();
}

void CompanionText::textChanged() {
  // The cache is keyed by width alone, so anything else that changes the wrapped height must reset
  // it like this.
  m_measuredWidth = -1;
  setAccessibleName(m_text);
  updateGeometry();
  update();
}

void CompanionText::setTone(TextTone tone) {
  if (tone == m_tone) return;
  m_tone = tone;
  update();
}

void CompanionText::setColor(const QColor& colour) {
  m_tone = TextTone::custom;
  m_custom = colour;
  update();
}

// Palette roles are looked up on each call instead of being stored, so a repaint is enough to pick
// up a changed palette colour.
QColor CompanionText::color() const {
  switch (m_tone) {
    case TextTone::primary: return CompanionPalette::primaryText();
    case TextTone::secondary: return CompanionPalette::secondaryText();
    case TextTone::accent: return CompanionPalette::systemBlue();  // the accent as text
    case TextTone::orange: return CompanionPalette::systemOrange();
    case TextTone::red: return CompanionPalette::systemRed();
    case TextTone::green: return CompanionPalette::systemGreen();
    case TextTone::custom: return m_custom;
  }
  return CompanionPalette::primaryText();
}

void CompanionText::setMode(Mode mode) {
  m_mode = mode;
  m_measuredWidth = -1;
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  if (mode == Mode::wrapping) policy = QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // This replaces the whole size policy, so one set by a caller before setMode is lost.
  policy.setHeightForWidth(mode == Mode::wrapping);
  setSizePolicy(policy);
  updateGeometry();
}

void CompanionText::setMaximumLines(int lines) {
  if (lines == m_maximumLines) return;
  m_maximumLines = lines;
  textChanged();
}

void CompanionText::setTextAlignment(Qt::Alignment alignment) {
  m_alignment = alignment;
  // Alignment shifts lines sideways without moving the breaks, so the cached height stays valid.
  update();
}

void CompanionText::setUpperCase(bool upperCase) {
  m_upperCase = upperCase;
  textChanged();
}

QString CompanionText::shownText() const {
  // Case is applied before any measuring because it can change the length: "ß" becomes "SS".
  const QString text = m_upperCase ? m_text.toUpper() : m_text;
  return m_mode == Mode::singleLine ? oneLine(text) : text;
}

QString CompanionText::displayedText() const {
  if (m_mode == Mode::wrapping) return shownText();
  return fontMetrics().elidedText(shownText(), Qt::ElideRight, contentsRect().width());
}

bool CompanionText::isElided() const {
  if (m_mode == Mode::singleLine) return displayedText() != shownText();
  if (m_maximumLines == 0 || m_text.isEmpty()) return false;
  const int width = std::max(contentsRect().width(), 1);
  // Fewer lines give a smaller height: a text needing 5 lines under a limit of 3 compares 3 line
  // spacings with 5. Both layouts run on each call, outside the cache.
  return layoutText(shownText(), font(), width, m_alignment, nullptr, {}, m_maximumLines) <
         layoutText(shownText(), font(), width, m_alignment, nullptr, {});
}

QSize CompanionText::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  if (m_mode == Mode::singleLine) return {metrics.horizontalAdvance(shownText()) + 1, metrics.height()};
  int natural = 0;
  for (const QString& paragraph : shownText().split(u'\n'))
    natural = std::max(natural, metrics.horizontalAdvance(paragraph) + 1);
  // Short text asks for its own width, say 200; a 900 pixel paragraph asks for 520 and the height
  // it wraps to there.
  const int width = std::min(natural, kPreferredWrapWidth);
  return {width, heightForWidth(width)};
}

QSize CompanionText::minimumSizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  // Text may shrink to the width of three ellipses, or to its own hint if that is narrower.
  const int narrow = std::min(sizeHint().width(), metrics.horizontalAdvance(u'…') * 3);
  if (m_mode == Mode::singleLine) return {narrow, metrics.height()};
  return {narrow, metrics.height()};
}

int CompanionText::heightForWidth(int width) const {
  if (m_mode == Mode::singleLine) return fontMetrics().height();
  // Empty wrapped text takes no height, whereas an empty single line still keeps one line's
  // height.
  if (m_text.isEmpty()) return 0;
  // Layouts ask the same width many times in one pass; laying out text is the costly part.
  if (width != m_measuredWidth) {
    m_measuredHeight = layoutText(shownText(), font(), std::max(width, 1), m_alignment, nullptr, {}, m_maximumLines);
    m_measuredWidth = width;
  }
  return m_measuredHeight;
}

void CompanionText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(color());
  painter.setFont(font());
  const QRect area = contentsRect();
  if (m_mode == Mode::singleLine) {
    painter.drawText(area, int(m_alignment) | Qt::TextSingleLine, displayedText());
    return;
  }
  layoutText(shownText(), font(), area.width(), m_alignment, &painter, area.topLeft(), m_maximumLines);
}

void CompanionText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    m_measuredWidth = -1;
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

}  // namespace vc::macos::components
