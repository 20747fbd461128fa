#pragma once
// The name filters of the file chooser behind "ファイルを選択".

#include <QString>

#include <string>
#include <vector>

namespace pixelsieve::app {

// "対応ファイル (*<ext> *<ext> ...);;すべてのファイル (*.*)": the enabled extensions in their
// order, in the form QFileDialog takes; the first filter is the one in force.
QString file_chooser_filters(const std::vector<std::string>& extensions);

} // namespace pixelsieve::app
