import { FileDown, ShieldCheck } from "lucide-react";
import { useT } from "../i18n";
import { useVersion } from "../state/PageState";
import { SCREENS, type ScreenId } from "./screens";

interface Props {
  screen: ScreenId;
  onNavigate: (screen: ScreenId) => void;
}

export function SideRail({ screen, onNavigate }: Props) {
  const t = useT();
  const { version } = useVersion();
  return (
    <aside className="side-rail">
      <div className="brand">
        <span className="brand-mark" aria-hidden="true">
          <FileDown size={19} />
        </span>
        <span className="brand-name">{t("brand")}</span>
      </div>
      <div className="rail-label">{t("tools")}</div>
      <nav className="rail-nav">
        {SCREENS.map((entry) => {
          const { id, icon: Icon } = entry;
          const second = "second" in entry ? entry.second : undefined;
          return (
            <button
              key={id}
              type="button"
              className={id === screen ? "nav-entry active" : "nav-entry"}
              data-screen={id}
              aria-current={id === screen ? "page" : undefined}
              onClick={() => onNavigate(id)}
            >
              <Icon size={18} aria-hidden="true" />
              <span className="nav-text">
                <span className="nav-title">{t(entry.label)}</span>
                {second && <span className="nav-second">{t(second)}</span>}
              </span>
            </button>
          );
        })}
      </nav>
      <div className="rail-spacer" />
      <div className="rail-privacy">
        <ShieldCheck size={18} aria-hidden="true" />
        <span>
          <strong>{t("localProcessing")}</strong>
          <small>{t("noUploadsShort")}</small>
        </span>
      </div>
      <div className="rail-version">{t("railVersion", version)}</div>
    </aside>
  );
}
