// The workspace's detail pane: the compact layout's back bar, the vault-wide banners, the shown
// entry (or the pick-an-entry placeholder) and the footer with the file's place and format.
import { memo, useCallback } from "react";
import type { VaultStatus } from "../backend/types";
import { Icon } from "../components/Icon";
import { useTranslate } from "../i18n/LanguageProvider";
import { EntryView } from "./EntryView";

/** The entry view redraws only when its entry, the reload counter or its callbacks change. */
const ShownEntry = memo(EntryView);

export interface DetailPaneProps {
  compact: boolean;
  status: VaultStatus;
  selectedEntry: string | null;
  reloadCount: number;
  onBack: () => void;
  onEdit: (id: string) => void;
  /** The shown entry changed; `removed` when it was deleted or moved to the recycle bin. */
  onEntryChanged: (removed?: boolean) => void;
  onStrengthen: () => void;
  onRetrySave: () => void;
}

export const DetailPane = memo(function DetailPane(p: DetailPaneProps) {
  const t = useTranslate();
  const { status, selectedEntry } = p;
  const info = status.info;
  return (
    <main className="detail">
      {p.compact && (
        <div className="mback">
          <button type="button" className="btn link" aria-label={t("vault.backToList")} onClick={p.onBack}>
            <span className="back">
              <Icon name="chevron" size={18} />
            </span>
            {t("vault.vault")}
          </button>
          <span className="grow" />
          {selectedEntry !== null && (
            <button type="button" className="btn link" onClick={() => p.onEdit(selectedEntry)}>
              {t("view.edit")}
            </button>
          )}
        </div>
      )}
      {info?.kdfWeak && (
        <div className="banner">
          <Icon name="shield" />
          <span className="grow">{t("vault.kdfWeak", { kdf: info.kdf })}</span>
          <button type="button" className="btn" onClick={p.onStrengthen}>
            {t("vault.strengthen")}
          </button>
        </div>
      )}
      {status.unsaved && (
        <div className="banner">
          <Icon name="warn" />
          <span className="grow">{t("vault.unsaved")}</span>
          <button type="button" className="btn" onClick={p.onRetrySave}>
            {t("vault.retrySave")}
          </button>
        </div>
      )}
      {selectedEntry !== null ? (
        <SelectedEntry id={selectedEntry} version={p.reloadCount} onEdit={p.onEdit} onChanged={p.onEntryChanged} />
      ) : (
        <div className="placeholder">
          <div>
            <Icon name="lock" size={32} />
            <p>{t("vault.pickEntry")}</p>
          </div>
        </div>
      )}
      {!p.compact && (
        <div className="foot path" title={status.path ?? undefined}>
          <Icon name="check" />
          <span>{t("vault.savedAt", { path: status.path ?? "", format: info?.savesAs ?? "" })}</span>
        </div>
      )}
    </main>
  );
});

/** The entry view of the selected entry, whose edit callback names that entry. */
function SelectedEntry({ id, version, onEdit, onChanged }: { id: string; version: number; onEdit: (id: string) => void; onChanged: (removed?: boolean) => void }) {
  const edit = useCallback(() => onEdit(id), [onEdit, id]);
  return <ShownEntry id={id} version={version} onEdit={edit} onChanged={onChanged} />;
}
