#pragma once
// A picture drawn scaled over the whole widget (alpha kept), optionally clickable.
#include <QImage>
#include <QWidget>

class PictureLabel : public QWidget {
    Q_OBJECT
public:
    explicit PictureLabel(QWidget* parent = nullptr);

    // An empty image draws nothing.
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_image;
};
