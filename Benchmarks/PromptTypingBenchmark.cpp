// Main-thread time of one character typed into a 100 KB prompt: in the session form, whose prompt box
// is bound to the "newSessionPrompt" user default kept in a real defaults file, beside a bare
// QPlainTextEdit holding the same text. Goal: the form at most twice the bare editor. The form writes
// the defaults file once the keys rest; the third case measures a keystroke that is followed by that
// write, the cost a pause in typing pays once.

#include "../Tests/TestSupport/TemporaryDirectory.h"
#include "CorvantaData/Platform/FileUserDefaults.h"
#include "CorvantaData/Sessions/SessionService.h"
#include "CorvantaUI/Kit/ObservableDefaults.h"
#include "CorvantaUI/Status/ErrorLog.h"
#include "DashboardFeature/Launch/AgentSessionForm.h"
#include "DashboardFeature/Launch/PromptEditor.h"
#include "DashboardFeature/Model/DashboardModel.h"
#include "RefusingRunner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>
#include <stdlib.h>

using namespace corvanta;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "PromptTypingBenchmark";
    static char* argv[] = {name, nullptr};
    static auto* made = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *made;
}
// About 100 KB of prompt in lines of a pasted log.
std::string longPrompt() {
    std::string text;
    for (int line = 0; text.size() < 100'000; ++line)
        text += "line " + std::to_string(line) + ": the build failed in the linker step, see the log above\n";
    return text;
}

void type(QWidget* editor) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(editor, &press);
    QCoreApplication::sendEvent(editor, &release);
    QCoreApplication::processEvents();
}

struct Form {
    testing::TemporaryDirectory folder;
    WorkspacePaths paths = WorkspacePaths::make("bench", folder / "shared", folder / "sandbox",
                                                folder / "state.json", folder / "app");
    std::shared_ptr<FileUserDefaults> file =
        std::make_shared<FileUserDefaults>(folder / "config/defaults.json");
    std::shared_ptr<ProcessRunner> refusing = std::make_shared<RefusingRunner>();
    ErrorLog errors;
    std::unique_ptr<DashboardModel> model;
    std::unique_ptr<ObservableDefaults> observed;
    std::unique_ptr<AgentSessionForm> form;

    Form() {
        application();
        QuoltClient quolt(refusing, SandvaultLauncher{"bench"}, false);
        SessionService service(paths, GitClient(refusing, [] { return true; }), quolt,
                               GitHubClient(refusing, [] { return true; }), TranscriptReader{},
                               EventSpool{paths.eventsDirectory()}, MetadataStore(paths.metadataFile),
                               std::vector<std::shared_ptr<const AgentRunner>>{}, refusing, std::nullopt,
                               FoundationModelClient{}, silentLaunchReporter, file);
        DashboardEnvironment environment;
        environment.defaults = file;
        environment.errorLog = &errors;
        environment.isOnline = [] { return false; };
        model = std::make_unique<DashboardModel>(service, service.store, GitHubClient(refusing),
                                                 LaunchProgress::make(), environment);
        observed = std::make_unique<ObservableDefaults>(*file);
        file->set(AgentSessionForm::promptKey, UserDefaults::Value(longPrompt()));
        form = std::make_unique<AgentSessionForm>(*model, *observed, std::nullopt, std::nullopt,
                                                  QStringLiteral("Start agent"), QString(), nullptr, nullptr);
        form->resize(640, 480);
        form->show();
        form->editor()->setFocus();
        form->editor()->moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
    }
};

void BM_TypeIntoBarePlainTextEdit(benchmark::State& state) {
    application();
    QPlainTextEdit editor;
    editor.setPlainText(QString::fromStdString(longPrompt()));
    editor.resize(640, 340);
    editor.show();
    editor.setFocus();
    editor.moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    for (auto _ : state)
        type(&editor);
}
BENCHMARK(BM_TypeIntoBarePlainTextEdit)->Unit(benchmark::kMicrosecond);

void BM_TypeIntoFormPrompt(benchmark::State& state) {
    Form form;
    for (auto _ : state)
        type(form.form->editor());
    form.form->flushPrompt();
}
BENCHMARK(BM_TypeIntoFormPrompt)->Unit(benchmark::kMicrosecond);

void BM_TypeIntoFormPromptThenRest(benchmark::State& state) {
    Form form;
    for (auto _ : state) {
        type(form.form->editor());
        form.form->flushPrompt(); // what the resting keys bring about
    }
}
BENCHMARK(BM_TypeIntoFormPromptThenRest)->Unit(benchmark::kMicrosecond);

} // namespace
