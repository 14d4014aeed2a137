// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// "The nth call from now of F": the one way the stand-ins and the tests' support pick a call to
// fail with a code (or, for the Win32 subset's hooks, to run something right before). Each
// function counts its own calls, from when the action was armed. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "standin/lock.h"

namespace standin {

template <typename Function, typename Action = int64_t>
class NthCall {
public:
   // `action` for the `nth` call from now (1: the next) of `function`; false for nth 0. Several
   // may be armed, also for one call. May throw std::bad_alloc.
   bool Arm(Function function, uint32_t nth, Action action) {
      if (nth == 0) {
         return false;
      }
      Hold hold(lock_);
      armed_.push_back(Armed{std::move(function), nth, std::move(action)});
      return true;
   }

   // Counts one call of `function`: the first action armed for it, if one is due; the others
   // due on the same call are used up with it.
   template <typename Name>
   std::optional<Action> Count(const Name &function) {
      std::optional<Action> first;
      Take(function, [&first](Action &action) {
         if (!first) {
            first = std::move(action);
         }
      });
      return first;
   }

   // Counts one call of `function` and moves every action due on it to `due`, in arming order.
   template <typename Name>
   void CountAll(const Name &function, std::vector<Action> &due) {
      Take(function, [&due](Action &action) { due.push_back(std::move(action)); });
   }

   void Reset() {
      std::vector<Armed> dropped;
      {
         Hold hold(lock_);
         dropped.swap(armed_);
      }
      // An action may own objects whose destructors call back in: they go without the lock.
   }

private:
   struct Armed {
      Function function;
      uint32_t remaining; // calls to go, counting the one it is for
      Action action;
   };

   template <typename Name, typename Use>
   void Take(const Name &function, Use use) {
      Hold hold(lock_);
      for (auto it = armed_.begin(); it != armed_.end();) {
         if (!(it->function == function) || --it->remaining != 0) {
            ++it;
            continue;
         }
         Action action = std::move(it->action);
         it = armed_.erase(it);
         use(action);
      }
   }

   Lock lock_;
   std::vector<Armed> armed_; // in arming order, so that the first armed wins
};

} // namespace standin
