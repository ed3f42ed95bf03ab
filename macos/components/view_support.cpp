/*
 * Builds bare box layouts, maps status tints to palette colours, walks the focus chain and
 * prepares dates and words for display. The functions keep no state of their own and do not depend
 * on each other, apart from the short stack forms, which call the long ones without an owner. Such
 * a layout must then be added to another one, which takes it over.
 */
#include "macos/components/view_support.h"

#include "macos/components/companion_palette.h"

#include <QStringList>
#include <QWidget>

namespace vc::macos::components {

QVBoxLayout* vstack(QWidget* owner, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QHBoxLayout* hstack(QWidget* owner, int spacing) {
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

QVBoxLayout* vstack(int spacing) { return vstack(nullptr, spacing); }
QHBoxLayout* hstack(int spacing) { return hstack(nullptr, spacing); }

QColor tintColour(app::StatusTint tint) {
  switch (tint) {
    case app::StatusTint::Green: return CompanionPalette::systemGreen();
    case app::StatusTint::Blue: return CompanionPalette::systemBlue();
    case app::StatusTint::Orange: return CompanionPalette::systemOrange();
    case app::StatusTint::Red: return CompanionPalette::systemRed();
    case app::StatusTint::Yellow: return CompanionPalette::systemYellow();
    case app::StatusTint::Secondary: break;
  }
  return CompanionPalette::secondaryText();
}

QWidget* firstTabStop(QWidget* root, bool last) {
  QWidget* found = nullptr;
  // The focus chain is a ring through the whole window: one round at most.
  for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
    // The ring also passes through widgets outside root; they are skipped, not taken as the end.
    if (!root->isAncestorOf(w)) continue;
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      found = w;
      // For the last stop the walk goes on, and each match replaces the one before.
      if (!last) break;
    }
  }
  return found;
}

void runAndForget(QCoro::Task<void> task) { Q_UNUSED(task); }

std::optional<QDateTime> shownInstant(const std::optional<QDateTime>& instant) {
  if (!instant || !instant->isValid() || instant->toUTC().date().year() <= 1) return std::nullopt;
  return instant;
}

QString capitalisedWords(QString text) {
  text.replace(u'_', u' ');
  QStringList words = text.split(u' ');
  // Doubled underscores give empty words, which stay as they are, so their spaces survive the
  // join.
  for (QString& word : words)
    if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
  return words.join(u' ');
}

}  // namespace vc::macos::components
