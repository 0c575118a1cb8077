#pragma once

// A side pane that collapsing does not destroy: collapsed, it takes no width, draws nothing and
// takes no clicks, while its content (a running shell, say) lives on, laid out at its full width.

#include <QWidget>
#include <functional>

namespace corvanta {

class RetainedPane : public QWidget {
    Q_OBJECT

public:
    // `content` is called once, at once, to make the content.
    RetainedPane(bool isExpanded, int width, const std::function<QWidget*(QWidget* parent)>& content,
                 QWidget* parent = nullptr);

    bool isExpanded() const { return isExpanded_; }
    int paneWidth() const { return width_; }
    QWidget* content() const { return content_; }
    void setExpanded(bool expanded);
    void setPaneWidth(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    bool isExpanded_;
    int width_;
    QWidget* content_;
};

} // namespace corvanta
