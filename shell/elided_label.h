// A one-line label for paths: what does not fit is elided in the middle, where a path's least
// telling part is, and the whole text is its tooltip.
#pragma once

#include <QLabel>

namespace sorvalen {

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void SetFullText(const QString& text);
    const QString& FullText() const { return full_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void Elide();
    QString full_;
};

}  // namespace sorvalen
