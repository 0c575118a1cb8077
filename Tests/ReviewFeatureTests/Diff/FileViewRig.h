#pragma once

// A worktree under review with its model, for the file views: a real repository in a temporary folder,
// and an asker that records each question and answers it as told.

#include "CorvantaDataTests/Git/GitTestSupport.h"
#include "ReviewFeature/Diff/FileActionConfirmation.h"
#include "ReviewFeatureTests/Review/ReviewTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::testing {

struct RecordingAsker {
    std::vector<FileActionConfirmation> questions;
    bool answersYes = true;

    ConfirmationAsker asker() {
        return [this](QWidget*, const FileActionConfirmation& question, std::function<void()> confirmed) {
            questions.push_back(question);
            if (answersYes)
                confirmed();
        };
    }
};

struct ReviewedWorktree {
    GitSandbox sandbox;
    std::string path = sandbox.makeRepository("app").path;
    ReviewRig rig;
    std::unique_ptr<ReviewModel> model = rig.model(path);

    void load(ReviewScope scope) {
        model->setScope(scope);
        await(model->reload());
    }
    const DiffFile& file(const std::string& name) const {
        for (const auto& file : model->files())
            if (file.path == name)
                return file;
        throw std::runtime_error("no file " + name + " in the diff");
    }
};

inline QString clipboardText() {
    return QGuiApplication::clipboard()->text();
}

} // namespace corvanta::testing
