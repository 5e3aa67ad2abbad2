// The routing form: table list, the three parameter boxes, Route, Cancel, Help, the legend, Save Results
// and the chart. Positions and sizes are the form's design in twips at 15 twips to a pixel. Each control's
// object name is its design name (cmbTable, txtReaches, cmdRoute, MSChart1, ...).
#pragma once

#include <QColor>
#include <QWidget>

#include "RoutingSteps.hpp"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class QChartView;

namespace quorvale::plugin {

// A short coloured line of the legend.
class LegendLine final : public QWidget {
  Q_OBJECT

 public:
  LegendLine(const QColor& color, QWidget* parent);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

class frmMuskingum final : public QWidget, private ChartTarget {
  Q_OBJECT

 public:
  static constexpr int kTwipsPerPixel = 15;
  static int px(int twips);

  // Runs the form's initialisation (the library check and the table list) with this application.
  frmMuskingum(host::Application& application, const LibraryLocation& library);
  ~frmMuskingum() override;

  // Stores the application reference.
  void init(host::Application& application);

  RoutingSteps& steps() { return steps_; }

 private:
  void onRoute();
  void onSave();
  void onHelp();
  void draw(const ChartData& chart) override;

  LibraryLocation library_;
  RoutingSteps steps_;
  QLabel* lblSelect_;
  QComboBox* cmbTable_;
  QLabel* lblReaches_;
  QLineEdit* txtReaches_;
  QLabel* lblK_;
  QLineEdit* txtK_;
  QLabel* lblX_;
  QLineEdit* txtX_;
  QPushButton* cmdRoute_;
  QPushButton* cmdCancel_;
  QPushButton* cmdHelp_;
  QGroupBox* frmLegend_;
  QPushButton* cmdSave_;
  QChartView* MSChart1_;
};

class frmHelp final : public QWidget {
  Q_OBJECT

 public:
  explicit frmHelp(const std::string& library_directory);
  ~frmHelp() override;
};

// The legend and series colours: blue inflow, red model output, green observed flow.
inline const QColor kInflowColor{0, 0, 255};
inline const QColor kModelColor{255, 0, 0};
inline const QColor kObservedColor{0, 128, 0};

}  // namespace quorvale::plugin
