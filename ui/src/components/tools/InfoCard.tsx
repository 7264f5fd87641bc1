import type { ReactNode } from "react";

interface Props {
  icon: ReactNode;
  title: string;
  intro: string;
  busy: boolean;
  children: ReactNode;
}

// The centred card of the convert and privacy screens, headed by its highlighted icon tile.
export function InfoCard({ icon, title, intro, busy, children }: Props) {
  return (
    <section className="pdf-tool-panel info-panel" aria-busy={busy}>
      <div className="info-card">
        <span className="info-card-icon active" aria-hidden="true">
          {icon}
        </span>
        <h2>{title}</h2>
        <p className="tool-help">{intro}</p>
        {children}
      </div>
    </section>
  );
}
