// A text drawn as plain text, never as markup: one line elided at the end, or
// wrapped onto as many lines as it needs (breaking long words too), so names of
// any length or script never push a layout wider than it is.
#pragma once

#include "macos/components/companion_text_styles.h"

#include <QColor>
#include <QWidget>

namespace vc::macos::components {

// A summary wraps onto the lines it needs; this limit only guards a card
// against absurd lengths (readable excerpts fit well within it).
inline constexpr int kSummaryLineGuard = 12;

// The colour of a text: a palette role that follows the appearance, or a fixed colour.
enum class TextTone { primary, secondary, accent, orange, red, green, custom };

class CompanionText : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText)

 public:
  enum class Mode { singleLine, wrapping };

  explicit CompanionText(QWidget* parent = nullptr);
  CompanionText(const QString& text, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
                TextTone tone = TextTone::primary, Mode mode = Mode::singleLine, QWidget* parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString& text);
  void setTone(TextTone tone);
  TextTone tone() const { return m_tone; }
  // A fixed colour (tone becomes custom).
  void setColor(const QColor& colour);
  QColor color() const;
  void setMode(Mode mode);
  void setTextAlignment(Qt::Alignment alignment);
  // Wrapped text: at most this many lines, the last one elided (0: no limit).
  void setMaximumLines(int lines);
  int maximumLines() const { return m_maximumLines; }
  void setUpperCase(bool upperCase);
  // The text as drawn (elided when it does not fit).
  QString displayedText() const;
  // Part of the text is left out at the current width (one line too short, or the line limit reached).
  bool isElided() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return m_mode == Mode::wrapping; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString shownText() const;
  void textChanged();

  QString m_text;
  TextTone m_tone = TextTone::primary;
  QColor m_custom;
  Mode m_mode = Mode::singleLine;
  Qt::Alignment m_alignment = Qt::AlignLeading | Qt::AlignVCenter;
  bool m_upperCase = false;
  int m_maximumLines = 0;
  // The last width measured and its wrapped height.
  mutable int m_measuredWidth = -1;
  mutable int m_measuredHeight = 0;
};

}  // namespace vc::macos::components
