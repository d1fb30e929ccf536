/*
 * Answers each run from a queue of scripted replies, after noting the request for the test to look
 * at.
 */
#include "platform/host/processes.h"

namespace velkorin::dos {

int ScriptedProcesses::Run(const ProcessRequest& request) {
  requests_.push_back(
      {request.program, request.arguments, request.standard_input});
  if (replies_.empty()) return 0;
  // Taken off the queue before its action runs, so an action may itself script or run more.
  Reply reply = std::move(replies_.front());
  replies_.pop_front();
  if (reply.action) reply.action(request);
  if (request.standard_output != nullptr) {
    request.standard_output->Write(reply.standard_output);
  }
  if (request.standard_error != nullptr) {
    request.standard_error->Write(reply.standard_error);
  }
  return reply.exit_code;
}

}  // namespace velkorin::dos
