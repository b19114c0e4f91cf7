// A scripted DialogService: records every text it is shown and answers from
// queues of canned replies (No and Cancel once a queue is empty, the safe
// answers a closed dialog gives).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "DialogService.h"

class FakeDialogs : public DialogService {
 public:
  struct Asked {
    Question kind;
    std::string text;
    DefaultButton defaultButton;
  };

  std::vector<std::string> infos, warnings, errors, opened;
  std::vector<Asked> questions;
  std::vector<std::string> browseTitles, browseStarts;
  std::deque<Answer> answers;
  std::deque<std::string> browseResults;  // "" = Cancel
  std::function<void()> onQuestion;        // runs as a question is asked

  void ShowInfo(const std::string& text, bool*) override { infos.push_back(text); }
  void ShowWarning(const std::string& text, bool*) override { warnings.push_back(text); }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  Answer AskYesNo(Question kind, const std::string& text, DefaultButton def) override {
    if (onQuestion) onQuestion();
    questions.push_back({kind, text, def});
    if (answers.empty()) return Answer::No;
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  bool BrowseForFolder(const std::string& title, std::string& folder, bool) override {
    browseTitles.push_back(title);
    browseStarts.push_back(folder);
    if (browseResults.empty()) return false;
    std::string choice = browseResults.front();
    browseResults.pop_front();
    if (choice.empty()) return false;
    folder = choice;
    return true;
  }
  void OpenTarget(const std::string& target) override { opened.push_back(target); }
};
