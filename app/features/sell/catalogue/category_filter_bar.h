#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QMenu;

namespace pos {

// At most seven chips: "All", the selected key, then the others in order; fewer than eight keys all show.
std::vector<std::string> visibleCategoryKeys(const std::vector<std::string>& keys, const std::string& selected);

// One row of category chips and a "More" menu for the rest. Choosing a chip reports its key, also when it is
// already selected.
class CategoryFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit CategoryFilterBar(QWidget* parent = nullptr);

    void setCategories(const std::vector<std::string>& keys, const std::map<std::string, std::string>& labels,
                       const std::string& selected);
    QString labelFor(const std::string& key) const;

    QList<QPushButton*> chips() const { return _chips; }
    QPushButton* moreButton() const { return _more; }
    QMenu* moreMenu() const { return _menu; }

    std::function<void(const std::string& key)> onSelected;

private:
    std::vector<std::string> _keys;
    std::map<std::string, std::string> _labels;
    std::string _selected;
    QWidget* _strip;  // the chips' row
    QHBoxLayout* _row;
    QList<QPushButton*> _chips;
    QPushButton* _more;
    QMenu* _menu;
};

}  // namespace pos
