// Password and passphrase generator. Every draw is a `generate` command; the panel only holds the
// options, the last reply and the last error.
import { useEffect, useRef, useState } from "react";
import { errorText, backendClient } from "../backend/client";
import type { GenOptions, GeneratedPassword } from "../backend/types";
import { Icon } from "../components/Icon";
import { StrengthMeter } from "../components/StrengthMeter";
import { useTranslate } from "../i18n/LanguageProvider";
import type { TextKey } from "../i18n/i18n";
import "../styles/ui-entry.css";

export const generatorDefaults: GenOptions = {
  mode: "password",
  length: 20,
  lowercase: true,
  uppercase: true,
  digits: true,
  symbols: true,
  excludeAmbiguous: false,
  words: 5,
  separator: "-",
  capitalize: true,
  includeNumber: true,
};

type Flag = "lowercase" | "uppercase" | "digits" | "symbols" | "excludeAmbiguous" | "capitalize" | "includeNumber";

const SETS: [Flag, string][] = [
  ["lowercase", "a-z"],
  ["uppercase", "A-Z"],
  ["digits", "0-9"],
  ["symbols", "!#$"],
];

const SEPARATORS: [string, TextKey | null][] = [
  ["-", null],
  [" ", "gen.space"],
  [".", null],
  ["_", null],
];

function Slider(props: { label: string; name: string; min: number; max: number; value: number; onChange: (n: number) => void }) {
  return (
    <div className="check">
      {props.label} <b>{props.value}</b>
      <input
        type="range"
        className="grow"
        min={props.min}
        max={props.max}
        step={1}
        value={props.value}
        aria-label={props.name}
        onChange={(e) => props.onChange(Number(e.target.value))}
      />
    </div>
  );
}

export interface GeneratorPanelProps {
  onUse: (value: string) => void;
}

export function GeneratorPanel({ onUse }: GeneratorPanelProps) {
  const t = useTranslate();
  const [options, setOptions] = useState<GenOptions>(generatorDefaults);
  const [result, setResult] = useState<GeneratedPassword | null>(null);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);

  // Answers are taken in the order they arrive; none after the panel is gone.
  const draw = (next: GenOptions) => {
    backendClient.generate(next).then(
      (reply) => {
        if (!alive.current) return;
        setResult(reply);
        setError(null);
      },
      (err) => {
        if (alive.current) setError(errorText(err));
      },
    );
  };

  useEffect(() => {
    alive.current = true;
    draw(generatorDefaults);
    return () => {
      alive.current = false;
    };
  }, []);

  const change = <K extends keyof GenOptions>(key: K, value: GenOptions[K]) => {
    const next = { ...options, [key]: value };
    setOptions(next);
    draw(next);
  };

  const flag = (key: Flag, label: string) => (
    <label className="check" key={key}>
      <input type="checkbox" checked={options[key]} onChange={(e) => change(key, e.target.checked)} />
      {label}
    </label>
  );

  const passphrase = options.mode === "passphrase";
  return (
    <div className="gen" role="group" aria-label={t("gen.label")}>
      <div className="gen-row">
        <div className="seg" role="group" aria-label={t("gen.type")}>
          {(["password", "passphrase"] as const).map((mode) => (
            <button key={mode} type="button" className={options.mode === mode ? "on" : undefined} onClick={() => change("mode", mode)}>
              {t(`gen.${mode}`)}
            </button>
          ))}
        </div>
        <button type="button" className="ib" aria-label={t("gen.regenerate")} title={t("gen.regenerate")} onClick={() => draw(options)}>
          <Icon name="refresh" />
        </button>
      </div>
      <div className="out" data-testid="generated">
        {result ? result.value : "…"}
      </div>
      {result && <StrengthMeter bits={result.bits} strength={result.strength} />}
      {passphrase ? (
        <>
          <Slider label={t("gen.words")} name={t("gen.wordCount")} min={3} max={10} value={options.words} onChange={(n) => change("words", n)} />
          <div className="gen-flags">
            <label className="check">
              {t("gen.separator")}
              <select value={options.separator} aria-label={t("gen.separator")} onChange={(e) => change("separator", e.target.value)}>
                {SEPARATORS.map(([value, key]) => (
                  <option key={value} value={value}>
                    {key ? t(key) : value}
                  </option>
                ))}
              </select>
            </label>
            {flag("capitalize", t("gen.capitalize"))}
            {flag("includeNumber", t("gen.includeNumber"))}
          </div>
        </>
      ) : (
        <>
          <Slider label={t("gen.length")} name={t("gen.length")} min={8} max={64} value={options.length} onChange={(n) => change("length", n)} />
          <div className="gen-flags">
            {SETS.map(([key, label]) => flag(key, label))}
            {flag("excludeAmbiguous", t("gen.noAmbiguous"))}
          </div>
        </>
      )}
      {error && <div className="error">{error}</div>}
      <div className="gen-use">
        <button type="button" className="btn primary" disabled={!result} onClick={() => result && onUse(result.value)}>
          {t("gen.use")}
        </button>
      </div>
    </div>
  );
}
