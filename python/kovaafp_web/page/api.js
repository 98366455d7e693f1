// The back end's API, called with the page's token.
//
// The token comes in the address's fragment, which the browser never sends, and
// is kept in sessionStorage for this tab. It goes out as a header, never as a
// cookie, so no other site can have the browser send it.

const TOKEN_KEY = "kovaafp-web-token";
export const NO_TOKEN_GIVEN = "No access token was given to this page.";

export class TokenMissing extends Error {}

export class CallFailed extends Error {}

// Stores the token that the address carries, if it does; true when it did.
export function takeTokenFromAddress() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  const token = fragment.get("token");
  if (!token) {
    return false;
  }
  sessionStorage.setItem(TOKEN_KEY, token);
  // Out of the address bar and the history, where it could be copied along.
  history.replaceState(null, "", location.pathname + location.search);
  return true;
}

export function hasToken() {
  return sessionStorage.getItem(TOKEN_KEY) !== null;
}

// The answer of one request; throws TokenMissing or CallFailed.
export async function call(method, path, body) {
  const token = sessionStorage.getItem(TOKEN_KEY);
  if (!token) {
    throw new TokenMissing(NO_TOKEN_GIVEN);
  }
  const headers = { Authorization: `Bearer ${token}` };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
  }
  let response;
  try {
    response = await fetch(`/api/v1/${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: "omit",
      cache: "no-store",
    });
  } catch {
    throw new CallFailed("The back end cannot be reached: is kovaafp-web still running?");
  }
  const answer = await response.json().catch(() => null);
  if (response.status === 401) {
    sessionStorage.removeItem(TOKEN_KEY);
    throw new TokenMissing("The back end refused this page's access token.");
  }
  if (!response.ok) {
    throw new CallFailed(describeFailure(response.status, answer));
  }
  return answer;
}

function describeFailure(status, answer) {
  if (status === 409 && answer?.error) {
    // The binding's message names the export; the name is added where it does not.
    const failure = answer.error;
    return failure.message.includes(failure.function)
      ? failure.message
      : `${failure.function} failed: ${failure.message}`;
  }
  if (status === 422 && Array.isArray(answer?.detail)) {
    return `Not accepted: ${answer.detail.map((problem) => problem.msg).join("; ")}`;
  }
  const reason = typeof answer?.detail === "string" ? `: ${answer.detail}` : "";
  return `The back end answered ${status}${reason}.`;
}
