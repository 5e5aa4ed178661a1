#pragma once

#include <QString>

namespace cloud {

// Proof that the service answering at a data folder's address is the one its owner
// started, not a process that took the ports after the owner died. Each run makes a
// secret kept only in the folder's owner-only service.json and never sent anywhere; a
// program that read the folder sends a fresh random challenge, and only a service that
// holds the secret can answer it.
namespace service_proof {

// Random, base64url: a run's secret, or a challenge.
QString newSecret();
QString newChallenge();

// The service's answer to `challenge`; empty for a challenge that is not one of ours in
// shape (a service signs nothing else).
QString answer(const QString& secret, const QString& challenge);
// Compared in constant time.
bool holds(const QString& secret, const QString& challenge, const QString& given);

}  // namespace service_proof

}  // namespace cloud
