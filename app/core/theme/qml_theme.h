#pragma once
// The theme as QML sees it ("AppTheme" in Yosk.Core), and the one call that
// puts the Material style in its dark, warm form before any window loads.
#include <QColor>
#include <QObject>
#include <QString>

namespace yosk::theme {

// Where the build puts the Montserrat faces that setup fetched; empty when
// the build had none.
inline constexpr const char* kBundledFontFolder = ":/yosk/fonts";

// Registers every TTF face in `folder` with the application; answers how many.
int loadAppFonts(const QString& folder);

// Call once, after the QGuiApplication exists and before the first QML
// engine loads a control: Material style, dark, with the role colours and
// the "Montserrat" font (the bundled faces, else the system's; a fallback
// face is used where neither has it).
void installAppTheme();

class QmlAppTheme : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor seed READ seed CONSTANT)
  Q_PROPERTY(QColor primary READ primary CONSTANT)
  Q_PROPERTY(QColor secondary READ secondary CONSTANT)
  Q_PROPERTY(QColor error READ error CONSTANT)
  Q_PROPERTY(QColor surface READ surface CONSTANT)
  Q_PROPERTY(QColor mutedGrey READ mutedGrey CONSTANT)
  Q_PROPERTY(QColor lightGrey READ lightGrey CONSTANT)
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

 public:
  using QObject::QObject;

  QColor seed() const;
  QColor primary() const;
  QColor secondary() const;
  QColor error() const;
  QColor surface() const;
  QColor mutedGrey() const;
  QColor lightGrey() const;
  QString fontFamily() const;

  // Breakpoint of a window width: 0 compact, 1 medium, 2 expanded.
  Q_INVOKABLE int breakpointOf(qreal width) const;
  Q_INVOKABLE bool isCompact(qreal width) const;
  Q_INVOKABLE bool isMedium(qreal width) const;
  Q_INVOKABLE bool isExpanded(qreal width) const;
  Q_INVOKABLE bool isWide(qreal width) const;
  // Infinity on a compact window.
  Q_INVOKABLE qreal contentMaxWidth(qreal width) const;
  Q_INVOKABLE qreal fadeOutgoingOpacity(qreal coverProgress) const;
};

QColor toQColor(std::uint32_t argb);

}  // namespace yosk::theme
