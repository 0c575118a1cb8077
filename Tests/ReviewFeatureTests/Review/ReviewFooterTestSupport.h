/*
 * Builds a footer over a model made by the base rig, so a test can drive the model or a stored
 * setting and read the widgets back. The model is built first because the footer takes it by
 * reference. A commit rule passed in the actions is kept; otherwise one is filled in from the
 * model.
 */
#pragma once

// A commit footer over a review model of the review rig, with the screen's commit rule.

#include "CorvantaUI/Kit/InterfaceColors.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "ReviewFeature/Review/ReviewFooterView.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <QLabel>
#include <memory>
#include <string>

namespace corvanta::testing {

struct FooterRig : ReviewRig {
    ObservableDefaults observable{defaults};
    std::unique_ptr<ReviewModel> model;
    std::unique_ptr<ReviewFooterView> footer;

    explicit FooterRig(const std::string& worktreePath = "/nowhere",
                       std::shared_ptr<ProcessRunner> runner = std::make_shared<FoundationProcessRunner>(),
                       ReviewFooterView::Actions actions = {}) {
        model = ReviewRig::model(worktreePath, std::move(runner));
        // The raw model pointer holds because the footer, declared after the model, is destroyed
        // before it.
        if (!actions.canCommit)
            actions.canCommit = [m = model.get()] {
                return m->showsUncommitted() && !m->files().empty() && !m->isReadOnly();
            };
        footer = std::make_unique<ReviewFooterView>(*model, std::move(actions), observable);
        footer->resize(720, 300);
    }

    static bool isRed(const QLabel* label) {
        return label->palette().color(QPalette::WindowText) == InterfaceColors::red(label->palette());
    }
};

} // namespace corvanta::testing
