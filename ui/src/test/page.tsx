// A screen's view inside what the page gives it (the language and the shared page state), with
// the notice, for tests that drive one feature without the frame.
import type { ReactNode } from "react";
import { Notice } from "../components/Notice";
import { LocaleProvider } from "../i18n";
import { PageState } from "../state/PageState";

export function Page({ children }: { children: ReactNode }) {
  return (
    <LocaleProvider>
      <PageState>
        {children}
        <Notice />
      </PageState>
    </LocaleProvider>
  );
}
