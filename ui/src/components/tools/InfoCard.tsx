import type { ReactNode } from "react";
import { useTools } from "../../state/PageState";
import "./tools.css";

interface Props {
  icon: ReactNode;
  title: string;
  intro: string;
  children: ReactNode;
}

// The centred card of the convert and privacy screens, headed by its highlighted icon tile.
export function InfoCard({ icon, title, intro, children }: Props) {
  const { busy } = useTools();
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
